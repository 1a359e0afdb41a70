/*
 * Keeps the night diary as a list in order of arrival and stores it whole, as JSON text under one
 * settings key. add() is the way in for every entry: it lets joinCry() extend an existing cry or
 * appends a new entry, then prunes, persists and signals the change. noteAudioLevel() turns a
 * stream of loud and quiet reports into quietStart and awake entries through add(). init()
 * replaces the list with the stored one, so it has to run before the first add(). The crying and
 * quiet states live in memory only and start empty after a restart.
 */
#include "services/timeline/sleep_timeline_service.h"

#include "platform/logging.h"
#include "services/settings/settings_service.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace crivana {

namespace {

// Indexed by the value of TimelineKind, so the order must match the enum. The names are also what
// is stored: after a renaming, older entries would no longer find their kind.
constexpr std::string_view kKindNames[] = {
    "connected",      "disconnected",       "cryStart",   "cryEnd",   "quietStart", "awake",
    "connectionLost", "connectionRestored", "watchStart", "watchEnd", "strangerTry"};

// Writes milliseconds, and three more digits only when there are extra microseconds: 5 ms with
// extraMicros 7 ends in ".005007". The buffer has room for exactly three digits and the
// terminator, which relies on the range 0..999.
std::string formatAt(const QDateTime& at, int extraMicros) {
    std::string text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    if (extraMicros > 0) {
        char micros[4];
        std::snprintf(micros, sizeof micros, "%03d", extraMicros);
        text += micros;
    }
    return text;
}

bool parseAt(const std::string& text, QDateTime& at, int& extraMicros) {
    // Local date-time, optional fraction of up to six digits, no zone.
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2})?)(?:\.(\d{1,6}))?$)"));
    const auto match = form.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return false;
    const QString base = match.captured(1);
    // Seconds are optional: "yyyy-MM-ddTHH:mm" has 16 characters, so a longer base includes them.
    // The pattern only checks digits; a month 13 is caught by isValid().
    at = QDateTime::fromString(
        base, base.size() > 16 ? QStringLiteral("yyyy-MM-ddTHH:mm:ss") : QStringLiteral("yyyy-MM-ddTHH:mm"));
    if (!at.isValid())
        return false;
    extraMicros = 0;
    if (!match.captured(2).isEmpty()) {
        // Filled up on the right, because the digits are a fraction: ".5" becomes 500000, thus 500
        // ms and no rest, while ".123456" gives 123 ms and 456 extra. QDateTime holds milliseconds
        // only, hence the separate rest.
        const int micros = match.captured(2).leftJustified(6, QLatin1Char('0')).toInt();
        at = at.addMSecs(micros / 1000);
        extraMicros = micros % 1000;
    }
    return true;
}

}  // namespace

std::string_view name(TimelineKind kind) {
    return kKindNames[static_cast<int>(kind)];
}

Json TimelineEvent::toJson() const {
    Json json = Json::object();
    json["at"] = formatAt(at, extraMicros);
    json["kind"] = std::string(name(kind));
    json["roomPin"] = roomPin ? Json(*roomPin) : Json();
    json["label"] = label ? Json(*label) : Json();
    if (end)
        json["end"] = formatAt(*end, endExtraMicros);
    return json;
}

// Strict about "at", "roomPin" and "label", where a wrong type is an error that makes init() give
// up the whole list. Lenient about "end" and "kind", which fall back to none and to the default.
Result<TimelineEvent> TimelineEvent::fromJson(const Json& json) {
    if (!json.is_object())
        return Error{"entry is not an object"};
    const Json* at = member(json, "at");
    if (!at || !at->is_string())
        return Error{"entry without a text \"at\""};
    TimelineEvent event;
    if (!parseAt(at->get<std::string>(), event.at, event.extraMicros))
        return Error{"bad \"at\": " + at->get<std::string>()};
    // Written by newer stations only; a cry without a readable end is still the moment it began.
    if (const Json* end = member(json, "end"); end && end->is_string()) {
        QDateTime endAt;
        int micros = 0;
        if (parseAt(end->get<std::string>(), endAt, micros) && endAt >= event.at) {
            event.end = endAt;
            event.endExtraMicros = micros;
        }
    }
    const std::string kind = textMember(json, "kind").value_or("");
    // An unknown or missing name matches nothing, and the entry keeps the default kind, awake.
    for (std::size_t i = 0; i < std::size(kKindNames); ++i)
        if (kKindNames[i] == kind)
            event.kind = static_cast<TimelineKind>(i);
    for (auto [key, field] : {std::pair{"roomPin", &event.roomPin}, std::pair{"label", &event.label}}) {
        const Json* value = member(json, key);
        if (value && !value->is_null() && !value->is_string())
            return Error{std::string("\"") + key + "\" is neither text nor null"};
        if (value && value->is_string())
            *field = value->get<std::string>();
    }
    return event;
}

SleepTimelineService::SleepTimelineService(StoreProvider store, Clock& clock)
    : m_store(std::move(store)), m_clock(clock) {}

QDateTime SleepTimelineService::now() const {
    QDateTime local = m_clock.now().toLocalTime();
    local.setTimeSpec(Qt::LocalTime);
    return local;
}

// All or nothing: the entries are gathered in a separate list, and m_entries is replaced only once
// every one was read. No store or no stored key leaves the diary as it is.
QCoro::Task<> SleepTimelineService::init() {
    QSettings* store = m_store();
    if (!store || !store->contains(kStoreKey))
        co_return;
    const std::string text = store->value(kStoreKey).toString().toStdString();
    const Json json = Json::parse(text, nullptr, false);
    std::string error;
    std::vector<TimelineEvent> loaded;
    if (json.is_discarded()) {
        error = "not JSON";
    } else if (!json.is_array()) {
        error = "not a list";
    } else {
        for (const Json& element : json) {
            auto event = TimelineEvent::fromJson(element);
            if (!event) {
                error = event.error().message;
                break;
            }
            loaded.push_back(*event);
        }
    }
    if (!error.empty()) {
        qCDebug(lcCrivana).noquote() << QString::fromStdString("Timeline load failed: " + error);
        co_return;
    }
    m_entries = std::move(loaded);
    // Entries may have grown too old since the last run. They leave memory here, and the store at
    // the next persist().
    prune();
}

QCoro::Task<Result<void>> SleepTimelineService::add(TimelineKind kind, std::optional<std::string> roomPin,
                                                    std::optional<std::string> label) {
    const QDateTime at = now();
    // joinCry() has to look at roomPin before it is moved into the new entry. When it joins, no
    // entry is made and the label is not used.
    if (!joinCry(kind, roomPin, at))
        m_entries.push_back(TimelineEvent{at, 0, kind, std::move(roomPin), std::move(label)});
    // A cry counts as sound, so it ends the quiet phase without an awake entry of its own. Its
    // release moves the time too, and the quiet minutes count from there.
    if (kind == TimelineKind::cryStart) {
        m_lastSoundAt = at;
        m_quiet = false;
    } else if (kind == TimelineKind::cryEnd) {
        m_lastSoundAt = at;
    }
    prune();
    // If writing fails, the entry stays in memory and the caller gets the error, but changed() is
    // not emitted.
    if (auto written = persist(); !written)
        co_return written;
    Q_EMIT m_notifier->changed();
    co_return Result<void>{};
}

// Read from the settings at each use, so a changed preference applies to the next rise or release.
Millis SleepTimelineService::cryJoin() const {
    return Millis(SettingsService::cryJoinSeconds(m_store()) * 1000LL);
}

// Searches from the newest entry back. Entries without a PIN match only a search without one. The
// pointer leads into m_entries and holds only until that list changes.
TimelineEvent* SleepTimelineService::lastCry(const std::optional<std::string>& roomPin) {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->kind == TimelineKind::cryStart && it->roomPin == roomPin)
            return &*it;
    return nullptr;
}

// With 60 seconds to join and a release at 22:00:20, a rise at 22:01:00 is 40 seconds away and
// extends the entry; one at 22:01:20 is exactly 60 away and starts a new one. A preference of 0
// makes no rise close, yet a release still ends the cry that is under way.
bool SleepTimelineService::joinCry(TimelineKind kind, const std::optional<std::string>& roomPin,
                                   const QDateTime& at) {
    if (kind != TimelineKind::cryStart && kind != TimelineKind::cryEnd)
        return false;
    // Read before the set is updated, since a release removes the very mark that the decision
    // below needs. The update comes before the early returns, so the mark is right even when
    // nothing is joined.
    const bool wasCrying = m_crying.contains(roomPin);
    if (kind == TimelineKind::cryStart)
        m_crying.insert(roomPin);
    else
        m_crying.erase(roomPin);
    TimelineEvent* cry = lastCry(roomPin);
    // The cry may have been pruned or cleared; the release then becomes an entry of its own.
    if (!cry)
        return false;
    const Millis join = cryJoin();
    const bool close = join > Millis::zero() && cry->lastAt().msecsTo(at) < join.count();
    // A release ends the cry it belongs to however long that lasted; a rise joins only a close one.
    if (kind == TimelineKind::cryStart ? !close : !(wasCrying || close))
        return false;
    cry->end = at;
    // The time from the clock has no part beyond the milliseconds, so a rest left from a stored
    // end must go.
    cry->endExtraMicros = 0;
    return true;
}

// Quiet is tracked once for the whole service, not per room: sound in any room restarts the count,
// and roomPin only labels the entry that results.
QCoro::Task<Result<void>> SleepTimelineService::noteAudioLevel(bool loud,
                                                               std::optional<std::string> roomPin) {
    const QDateTime at = now();
    if (loud) {
        m_lastSoundAt = at;
        // Sound makes an awake entry only after a quiet phase was noted; otherwise it just moves
        // the time of the last sound.
        if (m_quiet) {
            m_quiet = false;
            co_return co_await add(TimelineKind::awake, std::move(roomPin));
        }
        co_return Result<void>{};
    }
    // With no sound so far, the count starts at the first quiet report.
    if (!m_lastSoundAt)
        m_lastSoundAt = at;
    // Whole minutes: 479 seconds give 7 and are not enough, 480 give 8. The flag is set before
    // add(), so the quiet reports that follow make no further entries.
    if (!m_quiet && m_lastSoundAt->secsTo(at) / 60 >= kQuietMinutes) {
        m_quiet = true;
        co_return co_await add(TimelineKind::quietStart, std::move(roomPin));
    }
    co_return Result<void>{};
}

std::vector<TimelineEvent> SleepTimelineService::events() const {
    return std::vector<TimelineEvent>(m_entries.rbegin(), m_entries.rend());
}

// Forgets the entries and the open cries but not the quiet state, so clearing the diary does not
// restart the count of quiet minutes.
QCoro::Task<Result<void>> SleepTimelineService::clear() {
    m_entries.clear();
    m_crying.clear();
    if (auto written = persist(); !written)
        co_return written;
    Q_EMIT m_notifier->changed();
    co_return Result<void>{};
}

void SleepTimelineService::prune() {
    const QDateTime oldest = now().addSecs(-kKeepSeconds);
    // Measured by the last moment an entry covers: a cry that began 37 hours ago but ended 35
    // hours ago stays.
    std::erase_if(m_entries, [&](const TimelineEvent& event) { return event.lastAt() < oldest; });
}

Result<void> SleepTimelineService::persist() {
    QSettings* store = m_store();
    if (!store)
        return Error{"no preferences store"};
    Json all = Json::array();
    for (const auto& event : m_entries)
        all.push_back(event.toJson());
    store->setValue(kStoreKey, QString::fromStdString(all.dump()));
    // setValue() alone only changes the copy in memory; sync() writes it out, and only then can
    // status() tell whether that worked.
    store->sync();
    if (store->status() != QSettings::NoError)
        return Error{"could not write the preferences file"};
    return {};
}

}  // namespace crivana
