#include "services/timeline/sleep_timeline_service.h"

#include "platform/logging.h"
#include "services/settings/settings_service.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace crivana {

namespace {

constexpr std::string_view kKindNames[] = {
    "connected",      "disconnected",       "cryStart",   "cryEnd",   "quietStart", "awake",
    "connectionLost", "connectionRestored", "watchStart", "watchEnd", "strangerTry"};

std::string formatAt(const QDateTime& at, int extraMicros) {
    std::string text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    if (extraMicros > 0) {
        char micros[4];
        std::snprintf(micros, sizeof micros, "%03d", extraMicros);
        text += micros;
    }
    return text;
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
    return json;
}

Result<TimelineEvent> TimelineEvent::fromJson(const Json& json) {
    if (!json.is_object())
        return Error{"entry is not an object"};
    const Json* at = member(json, "at");
    if (!at || !at->is_string())
        return Error{"entry without a text \"at\""};
    // Local date-time, optional fraction of up to six digits, no zone.
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2})?)(?:\.(\d{1,6}))?$)"));
    const auto match = form.match(QString::fromStdString(at->get<std::string>()));
    if (!match.hasMatch())
        return Error{"bad \"at\": " + at->get<std::string>()};
    TimelineEvent event;
    const QString base = match.captured(1);
    event.at = QDateTime::fromString(
        base, base.size() > 16 ? QStringLiteral("yyyy-MM-ddTHH:mm:ss") : QStringLiteral("yyyy-MM-ddTHH:mm"));
    if (!event.at.isValid())
        return Error{"bad \"at\": " + at->get<std::string>()};
    const QString fraction = match.captured(2).leftJustified(6, QLatin1Char('0'));
    if (!match.captured(2).isEmpty()) {
        const int micros = fraction.toInt();
        event.at = event.at.addMSecs(micros / 1000);
        event.extraMicros = micros % 1000;
    }
    const std::string kind = textMember(json, "kind").value_or("");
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
    prune();
}

QCoro::Task<Result<void>> SleepTimelineService::add(TimelineKind kind, std::optional<std::string> roomPin,
                                                    std::optional<std::string> label) {
    const QDateTime at = now();
    m_entries.push_back(TimelineEvent{at, 0, kind, std::move(roomPin), std::move(label)});
    if (kind == TimelineKind::cryStart) {
        m_lastSoundAt = at;
        m_quiet = false;
    } else if (kind == TimelineKind::cryEnd) {
        m_lastSoundAt = at;
    }
    prune();
    if (auto written = persist(); !written)
        co_return written;
    Q_EMIT m_notifier->changed();
    co_return Result<void>{};
}

QCoro::Task<Result<void>> SleepTimelineService::noteAudioLevel(bool loud,
                                                               std::optional<std::string> roomPin) {
    const QDateTime at = now();
    if (loud) {
        m_lastSoundAt = at;
        if (m_quiet) {
            m_quiet = false;
            co_return co_await add(TimelineKind::awake, std::move(roomPin));
        }
        co_return Result<void>{};
    }
    if (!m_lastSoundAt)
        m_lastSoundAt = at;
    if (!m_quiet && m_lastSoundAt->secsTo(at) / 60 >= kQuietMinutes) {
        m_quiet = true;
        co_return co_await add(TimelineKind::quietStart, std::move(roomPin));
    }
    co_return Result<void>{};
}

std::vector<TimelineEvent> SleepTimelineService::events() const {
    return std::vector<TimelineEvent>(m_entries.rbegin(), m_entries.rend());
}

QCoro::Task<Result<void>> SleepTimelineService::clear() {
    m_entries.clear();
    if (auto written = persist(); !written)
        co_return written;
    Q_EMIT m_notifier->changed();
    co_return Result<void>{};
}

void SleepTimelineService::prune() {
    const QDateTime oldest = now().addSecs(-kKeepSeconds);
    std::erase_if(m_entries, [&](const TimelineEvent& event) { return event.at < oldest; });
}

Result<void> SleepTimelineService::persist() {
    QSettings* store = m_store();
    if (!store)
        return Error{"no preferences store"};
    Json all = Json::array();
    for (const auto& event : m_entries)
        all.push_back(event.toJson());
    store->setValue(kStoreKey, QString::fromStdString(all.dump()));
    store->sync();
    if (store->status() != QSettings::NoError)
        return Error{"could not write the preferences file"};
    return {};
}

}  // namespace crivana
