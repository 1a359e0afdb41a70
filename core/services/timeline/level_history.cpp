/*
 * Keeps a byte of loudness per second and camera in memory and moves it to and from one file per
 * PIN. A Track is a run of seconds without holes: values[i] belongs to second first + i, and
 * unheard seconds inside it are 0. note() extends, raises and trims the run, levels() cuts a range
 * out of it, and save() writes the tracks that note() marked dirty. load() replaces tracks of the
 * same PIN, so it belongs before the first note().
 */
#include "services/timeline/level_history.h"

#include "platform/logging.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace crivana {

namespace {

constexpr char kMagic[8] = {'C', 'R', 'V', 'L', 'E', 'V', 'L', '1'};
// A file is the 8 magic bytes, the second of the first value as 8 bytes little-endian, then one
// byte per second: 16 bytes before the values.
constexpr std::size_t kHeader = sizeof kMagic + 8;

// 0 is "nothing heard"; 1..241 are -60 dB (and below) to 0 dB in quarter decibels.
std::uint8_t encode(double level) {
    // The logarithm has no usable result for zero or less, so such a level, and a NaN too, counts
    // as -60 dB. It is stored as 1, which still says that the camera was heard.
    const double db = level > 0 ? 20 * std::log10(level) : -60;
    // For example, level 0.5 is about -6.02 dB; times 4 plus 240 is 215.9, rounded to 216, stored
    // as 217.
    return std::uint8_t(1 + std::lround(std::clamp(db, -60.0, 0.0) * 4 + 240));
}

// The reverse of encode(), exact to the quarter decibel: 217 gives 216 / 4 - 60 = -6 dB, about
// 0.501. The value must not be 0, which stands for no level at all.
double decode(std::uint8_t value) {
    return std::pow(10.0, ((value - 1) / 4.0 - 60) / 20);
}

// One to twelve ASCII digits. The PIN becomes part of a file name, so this keeps path separators
// and dots out of it.
bool isPin(const std::string& pin) {
    return !pin.empty() && pin.size() <= 12 &&
           std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

LevelHistory::LevelHistory(QString folder) : m_folder(std::move(folder)) {}

QString LevelHistory::fileOf(const std::string& pin) const {
    return QDir(m_folder).filePath(QStringLiteral("levels-%1.bin").arg(QString::fromStdString(pin)));
}

void LevelHistory::load() {
    if (m_folder.isEmpty())
        return;
    const QStringList files = QDir(m_folder).entryList({QStringLiteral("levels-*.bin")}, QDir::Files);
    for (const QString& name : files) {
        // Takes off "levels-" (7 characters) and ".bin" (4): "levels-1234.bin" has 15, so 4 are
        // left, "1234".
        const std::string pin = name.mid(7, name.size() - 11).toStdString();
        if (!isPin(pin))
            continue;
        QFile file(QDir(m_folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // The length is tested first, as the comparison reads 8 bytes and the line after needs 16.
        // The upper limit is 72 hours of values, twice what save() writes.
        if (std::size_t(bytes.size()) < kHeader ||
            !std::equal(kMagic, kMagic + sizeof kMagic, bytes.data()) ||
            std::size_t(bytes.size()) - kHeader > std::size_t(kKeepSeconds) * 2) {
            qCWarning(lcCrivana).noquote() << "Sound level history not read (damaged):" << file.fileName();
            continue;
        }
        Track track;
        track.first = qFromLittleEndian<qint64>(bytes.data() + sizeof kMagic);
        track.values.assign(bytes.begin() + kHeader, bytes.end());
        m_tracks[pin] = std::move(track);
    }
}

void LevelHistory::note(const std::string& pin, std::int64_t second, double level) {
    if (!isPin(pin))
        return;
    Track& track = m_tracks[pin];
    if (track.values.empty())
        track.first = second;
    // Places the second in the run. With first = 1000 and five values, second 1007 has index 7:
    // the run grows to eight values, and 1005 and 1006 stay 0.
    const std::int64_t index = second - track.first;
    if (index < 0)
        return;  // the clock went back: the night goes on from the newest second
    if (index >= std::int64_t(track.values.size())) {
        // Counted from the start of the run, so the limit is reached 72 hours after first.
        // Resizing without it would fill the whole absence with zeros.
        if (index >= 2 * kKeepSeconds) {
            // Away for days: begin anew rather than keep a gap of them.
            track.values.clear();
            track.first = second;
        }
        track.values.resize(std::size_t(second - track.first) + 1, 0);
    }
    // The position is worked out anew instead of using index, because first may just have been
    // changed above.
    std::uint8_t& value = track.values[std::size_t(second - track.first)];
    // Several levels in one second leave the loudest. As encode() gives at least 1, the second
    // also stops counting as unheard.
    value = std::max(value, encode(level));
    track.dirty = true;
    // Trimmed an hour at a time, not every second.
    if (std::int64_t(track.values.size()) > kKeepSeconds + 3600) {
        // Growing second by second, the run gets here at 133201 values, drops 3601 and keeps
        // 129600. first moves by the same number, or every remaining value would shift in time.
        const std::size_t drop = track.values.size() - std::size_t(kKeepSeconds);
        track.values.erase(track.values.begin(), track.values.begin() + std::ptrdiff_t(drop));
        track.first += std::int64_t(drop);
    }
}

// The result has one slot per second of the range whether or not there is data, and is empty when
// to is not after from. Only the overlap with the track is visited: from 100 to 105 with first =
// 102 starts filling at slot 2.
std::vector<std::optional<double>> LevelHistory::levels(const std::string& pin, std::int64_t from,
                                                        std::int64_t to) const {
    std::vector<std::optional<double>> result(std::size_t(std::max<std::int64_t>(0, to - from)));
    const auto found = m_tracks.find(pin);
    if (found == m_tracks.end())
        return result;
    const Track& track = found->second;
    for (std::int64_t second = std::max(from, track.first);
         second < to && second - track.first < std::int64_t(track.values.size()); ++second) {
        if (const std::uint8_t value = track.values[std::size_t(second - track.first)])
            result[std::size_t(second - from)] = decode(value);
    }
    return result;
}

std::vector<std::string> LevelHistory::pins() const {
    std::vector<std::string> pins;
    for (const auto& [pin, track] : m_tracks)
        if (!track.values.empty())
            pins.push_back(pin);
    return pins;
}

// Stops at the first camera that cannot be written. That one and the ones after it stay dirty, so
// the next save tries them again. Memory is left untouched, even where the file gets fewer values.
Result<void> LevelHistory::save() {
    if (m_folder.isEmpty())
        return {};
    QDir().mkpath(m_folder);
    for (auto& [pin, track] : m_tracks) {
        if (!track.dirty)
            continue;
        // QSaveFile writes to a temporary file and replaces the real one at commit(), so a failed
        // save leaves the earlier history in place.
        QSaveFile file(fileOf(pin));
        QByteArray header(kMagic, sizeof kMagic);
        header.resize(kHeader);
        // Only the last 36 hours go to the file.
        const std::size_t skip = track.values.size() > std::size_t(kKeepSeconds)
                                     ? track.values.size() - std::size_t(kKeepSeconds)
                                     : 0;
        // The start second moves along with the skipped values: of 130000 values 400 are skipped,
        // and the file starts at first + 400.
        qToLittleEndian<qint64>(track.first + std::int64_t(skip), header.data() + sizeof kMagic);
        if (!file.open(QIODevice::WriteOnly) || file.write(header) != qint64(header.size()) ||
            file.write(reinterpret_cast<const char*>(track.values.data() + skip),
                       qint64(track.values.size() - skip)) != qint64(track.values.size() - skip) ||
            !file.commit())
            return Error{"The sound level history could not be saved: " + file.errorString().toStdString()};
        track.dirty = false;
    }
    return {};
}

}  // namespace crivana
