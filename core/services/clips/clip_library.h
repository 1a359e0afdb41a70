#pragma once

// The cry clips on this computer: where each goes, which cry it shows, and how many are kept.

#include "platform/clock.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QSettings;

namespace crivana {

/// One clip as the diary finds it.
struct ClipRecord {
    std::optional<std::string> roomPin;
    std::string camera;
    /// When the cry it shows began (ms since the epoch).
    std::int64_t at = 0;
    QString path;
    QString thumbnail;
    /// How long before the cry's onset its first picture came (not kept).
    std::int64_t leadMs = 0;
};

class ClipLibrary {
public:
    static constexpr const char* kStoreKey = "cry_clips_v1";
    static constexpr const char* kEnabled = "cry_clips";
    static constexpr const char* kKeepDays = "clip_keep_days";
    static constexpr const char* kKeepMegabytes = "clip_keep_mb";
    static constexpr int kDefaultKeepDays = 7;
    static constexpr int kDefaultKeepMegabytes = 2000;
    /// Records of clips are forgotten this long after their cry, their files long gone.
    static constexpr int kForgetDays = 60;

    /// `store`: where the records and preferences live; none keeps them for this run only.
    ClipLibrary(Clock& clock, QSettings* store);

    bool enabled() const;
    /// 1..365, else the default.
    int keepDays() const;
    /// 50..1,000,000, else the default.
    std::int64_t keepMegabytes() const;
    void setEnabled(bool on);
    void setKeepDays(int days);
    void setKeepMegabytes(std::int64_t megabytes);

    /// `<folder>/Clips/<yyyy-MM-dd>/<camera> <yyyy-MM-dd HH-mm-ss>`, without an extension; the
    /// camera's name made safe as one file name.
    static QString basePath(const QString& folder, const QString& camera, const QDateTime& localStart);
    /// A name that cannot leave its folder or hide: no separators, control characters or leading dots.
    static QString safeFileName(QString name);

    void add(ClipRecord record);
    /// The clip of `roomPin`'s cry that began between `from` and `to` (ms since the epoch), if one
    /// was made; its file may be gone since.
    std::optional<ClipRecord> find(const std::optional<std::string>& roomPin, std::int64_t from,
                                   std::int64_t to) const;
    const std::vector<ClipRecord>& records() const { return m_records; }
    /// The clip at `path` has its first picture in `thumbnail`.
    void setThumbnail(const QString& path, const QString& thumbnail);

    /// Deletes the clips in `<folder>/Clips` older than the days kept, then the oldest until the
    /// rest fit the megabytes kept; never one of `busy`. Returns how many went.
    int keep(const QString& folder, const std::set<QString>& busy = {});

private:
    void load();
    void save() const;
    int intValue(const char* key, int fallback, int low, int high) const;

    Clock& m_clock;
    QSettings* m_store;
    std::vector<ClipRecord> m_records;
};

}  // namespace crivana
