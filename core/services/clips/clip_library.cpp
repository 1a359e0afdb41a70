/*
 * Remembers saved clips as a list in the settings store and keeps the clip files on disk within an
 * age and a size limit. The list is read once at construction and written back whole after each
 * change. Cleaning up looks at the files alone and leaves the list as it is, so a record can
 * outlive its file. Without a store, the defaults hold and the records live only in memory.
 */
#include "services/clips/clip_library.h"

#include "platform/json.h"
#include "platform/logging.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace crivana {

namespace {
const QStringList kClipFilters{QStringLiteral("*.mp4"), QStringLiteral("*.webm")};
}

ClipLibrary::ClipLibrary(Clock& clock, QSettings* store) : m_clock(clock), m_store(store) {
    load();
}

int ClipLibrary::intValue(const char* key, int fallback, int low, int high) const {
    if (!m_store)
        return fallback;
    bool ok = false;
    const int value = m_store->value(QLatin1String(key)).toString().toInt(&ok);
    // A stored value outside the range gives the fallback, not the nearest bound: 400 days read
    // here means the default, while setKeepDays(400) stores 365.
    return ok && value >= low && value <= high ? value : fallback;
}

bool ClipLibrary::enabled() const {
    return !m_store || m_store->value(QLatin1String(kEnabled), true).toBool();
}
int ClipLibrary::keepDays() const {
    return intValue(kKeepDays, kDefaultKeepDays, 1, 365);
}
std::int64_t ClipLibrary::keepMegabytes() const {
    return intValue(kKeepMegabytes, kDefaultKeepMegabytes, 50, 1'000'000);
}

void ClipLibrary::setEnabled(bool on) {
    if (m_store)
        m_store->setValue(QLatin1String(kEnabled), on);
}
void ClipLibrary::setKeepDays(int days) {
    if (m_store)
        m_store->setValue(QLatin1String(kKeepDays), std::clamp(days, 1, 365));
}
void ClipLibrary::setKeepMegabytes(std::int64_t megabytes) {
    // Clamped in 64 bits first, so the narrowing to int cannot overflow.
    if (m_store)
        m_store->setValue(QLatin1String(kKeepMegabytes),
                          int(std::clamp<std::int64_t>(megabytes, 50, 1'000'000)));
}

// Makes a camera name fit for one path component: " ..Baby/Room" becomes "Baby_Room". Cutting to
// 60 characters can leave a blank at the end, hence the second trim; if nothing remains, the name
// is "Camera".
QString ClipLibrary::safeFileName(QString name) {
    for (QChar& c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control)
            c = u'_';
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    name.truncate(60);
    return name.trimmed().isEmpty() ? QStringLiteral("Camera") : name.trimmed();
}

// The path has no extension; the caller has to add it. The time is written with hyphens because
// Windows allows no colon in file names.
QString ClipLibrary::basePath(const QString& folder, const QString& camera, const QDateTime& localStart) {
    const QString day = localStart.toString(QStringLiteral("yyyy-MM-dd"));
    return QDir(folder).filePath(QStringLiteral("Clips/") + day + u'/' + safeFileName(camera) + u' ' + day +
                                 u' ' + localStart.toString(QStringLiteral("HH-mm-ss")));
}

void ClipLibrary::add(ClipRecord record) {
    m_records.push_back(std::move(record));
    // Widened before multiplying, since 25 days in milliseconds already exceed a 32-bit int. Old
    // records are dropped only here, when a new one comes in.
    const std::int64_t forget = m_clock.now().toMSecsSinceEpoch() - std::int64_t(kForgetDays) * 86'400'000;
    std::erase_if(m_records, [&](const ClipRecord& r) { return r.at < forget; });
    save();
}

void ClipLibrary::setThumbnail(const QString& path, const QString& thumbnail) {
    for (auto& record : m_records)
        if (record.path == path)
            record.thumbnail = thumbnail;
    save();
}

std::optional<ClipRecord> ClipLibrary::find(const std::optional<std::string>& roomPin, std::int64_t from,
                                            std::int64_t to) const {
    // Searches from the back, so the record added last wins. Both ends of the time range count,
    // and a search without a PIN matches only records without one.
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
        if (it->roomPin == roomPin && it->at >= from && it->at <= to)
            return *it;
    return std::nullopt;
}

int ClipLibrary::keep(const QString& folder, const std::set<QString>& busy) {
    struct Found {
        QString path;
        QDateTime modified;
        std::int64_t size;
    };
    std::vector<Found> clips;
    const QString root = QDir(folder).filePath(QStringLiteral("Clips"));
    QDirIterator it(root, kClipFilters, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Paths in `busy` must be absolute in this same form, or a clip still in use is not
        // recognised.
        clips.push_back({info.absoluteFilePath(), info.lastModified(), info.size()});
    }
    std::sort(clips.begin(), clips.end(),
              [](const Found& a, const Found& b) { return a.modified < b.modified; });
    const QDateTime oldest = m_clock.now().addDays(-keepDays());
    std::int64_t total = 0;
    for (const auto& clip : clips)
        total += clip.size;
    // A megabyte is 1'000'000 bytes here, not 1'048'576.
    const std::int64_t allowed = keepMegabytes() * 1'000'000;
    int removed = 0;
    for (const auto& clip : clips) {
        // The clips run from oldest to newest, so once one is young enough and the total fits, the
        // rest may stay too. Three young clips of 40 MB with 100 MB allowed: 120 is too much, the
        // oldest goes, 80 fits and the loop ends.
        if (clip.modified >= oldest && total <= allowed)
            break;
        // A busy clip stays in the total, so a newer one may have to go in its place.
        if (busy.count(clip.path))
            continue;
        if (!QFile::remove(clip.path)) {
            qCWarning(lcCrivana) << "[Clips] could not delete an old clip:" << clip.path;
            continue;
        }
        // The picture lies beside the clip under the same base name. Its size is not part of the
        // total, and a missing one is no error.
        QFile::remove(QFileInfo(clip.path).dir().filePath(QFileInfo(clip.path).completeBaseName() + ".jpg"));
        QDir().rmdir(QFileInfo(clip.path).absolutePath());  // only when empty
        total -= clip.size;
        ++removed;
    }
    return removed;
}

void ClipLibrary::load() {
    if (!m_store)
        return;
    const std::string text = m_store->value(QLatin1String(kStoreKey)).toString().toStdString();
    if (text.empty())
        return;
    // With exceptions turned off, broken text gives a discarded value, which is no array and so
    // ends in the warning below.
    const Json list = Json::parse(text, nullptr, false);
    if (!list.is_array()) {
        qCWarning(lcCrivana) << "[Clips] the list of clips could not be read; it starts anew";
        return;
    }
    for (const Json& item : list) {
        // Path and time are required; an entry without them is skipped and the others are still
        // read.
        if (!item.is_object() || !item.contains("path") || !item["path"].is_string() ||
            !item.contains("at") || !item["at"].is_number_integer())
            continue;
        ClipRecord record;
        if (item.contains("room") && item["room"].is_string())
            record.roomPin = item["room"].get<std::string>();
        record.camera = item.value("camera", std::string());
        record.at = item["at"].get<std::int64_t>();
        record.path = QString::fromStdString(item["path"].get<std::string>());
        record.thumbnail = QString::fromStdString(item.value("thumbnail", std::string()));
        m_records.push_back(std::move(record));
    }
}

void ClipLibrary::save() const {
    if (!m_store)
        return;
    Json list = Json::array();
    for (const auto& r : m_records) {
        Json item = Json::object();
        // Left out when there is no PIN, so that load() gives back an empty optional rather than
        // an empty string.
        if (r.roomPin)
            item["room"] = *r.roomPin;
        item["camera"] = r.camera;
        item["at"] = r.at;
        item["path"] = r.path.toStdString();
        item["thumbnail"] = r.thumbnail.toStdString();
        list.push_back(std::move(item));
    }
    m_store->setValue(QLatin1String(kStoreKey), QString::fromStdString(list.dump()));
    // Writes to permanent storage now instead of waiting for the event loop.
    m_store->sync();
}

}  // namespace crivana
