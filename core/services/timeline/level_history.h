#pragma once

#include "platform/result.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace crivana {

/// How loud each camera was through the night: one value a second (the loudest of that second) for
/// the last 36 hours, a byte each, kept in a file per camera in the settings' folder.
class LevelHistory {
public:
    static constexpr std::int64_t kKeepSeconds = 36 * 3600;

    /// `folder`: where the files are; empty keeps the history in memory only.
    explicit LevelHistory(QString folder);

    /// Reads what an earlier run kept; a damaged file is skipped with a log line.
    void load();
    /// A level (0..1, linear) heard from the camera with this PIN at `second` (UTC, since the epoch).
    void note(const std::string& pin, std::int64_t second, double level);
    /// A level per second from `from` up to `to` (excluded); none where nothing was heard.
    std::vector<std::optional<double>> levels(const std::string& pin, std::int64_t from,
                                              std::int64_t to) const;
    std::vector<std::string> pins() const;
    /// Writes the cameras heard since the last save.
    Result<void> save();

private:
    struct Track {
        std::int64_t first = 0;  // the second of values[0]
        std::vector<std::uint8_t> values;
        bool dirty = false;
    };
    QString fileOf(const std::string& pin) const;

    QString m_folder;
    std::map<std::string, Track> m_tracks;
};

}  // namespace crivana
