/*
 * Turns a live video track into a series of movie files. start() opens a file through the recorder
 * channel, waits for a first picture and then arms two timers: one captures pictures, the other
 * rotates to the next file. Both rotation and stop() go through finishSegment(), which lets the
 * last pictures in, closes the writer and keeps or deletes the file. The flags m_active,
 * m_stopping and m_capturing hold these overlapping coroutines apart. Coroutines that resume later
 * hold a shared pointer to the service, so it must be owned by a shared_ptr.
 */
#include "services/recording/parent_local_recording_service.h"

#include "platform/logging.h"
#include "services/settings/settings_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <chrono>
#include <cmath>

namespace crivana {

namespace {

// The unnamed pointer lives in this coroutine's frame, so the service stays alive until the task
// ends.
QCoro::Task<> keepAlive(std::shared_ptr<ParentLocalRecordingService>, QCoro::Task<> task) {
    co_await std::move(task);
}

std::string text(const Error& error) {
    return error.message;
}

/// The file manager shows the file selected (freedesktop FileManager1); else the folder opens.
void revealWithDesktop(const QString& path, bool isFile) {
    if (isFile) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // Asked without waiting: a session bus that hangs must never hold the window.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
        // An error, such as no file manager offering this interface, falls back to opening the
        // containing folder. The watcher deletes itself after either result.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, path] {
            if (watcher->isError())
                QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
            watcher->deleteLater();
        });
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace

ParentLocalRecordingService::ParentLocalRecordingService(Clock& clock, SettingsService* settings)
    : m_clock(clock), m_settings(settings) {}

ParentLocalRecordingService::~ParentLocalRecordingService() = default;

std::function<void(const QString&, bool)>& ParentLocalRecordingService::revealer() {
    // One function for the whole process: assigning through the returned reference changes it for
    // every instance.
    static std::function<void(const QString&, bool)> reveal = revealWithDesktop;
    return reveal;
}

// For work started by timers, which nobody awaits. The task's outcome is dropped, so the
// coroutines passed here log their own failures.
void ParentLocalRecordingService::detach(QCoro::Task<> task) {
    keepAlive(weak_from_this().lock(), std::move(task));
}

int ParentLocalRecordingService::framesPerSecond(RecordingQuality quality) {
    switch (quality) {
        case RecordingQuality::low:
            return 4;
        case RecordingQuality::medium:
            return 6;
        case RecordingQuality::high:
            return 8;
    }
    return 6;
}

Millis ParentLocalRecordingService::pumpInterval(RecordingQuality quality) {
    // Low gives 1000 / 4 = 250 ms, medium 166.7 rounded to 167 ms, high 125 ms. The limits hold
    // the interval between 100 and 500 ms should other rates be added.
    const auto ms = std::lround(1000.0 / framesPerSecond(quality));
    return Millis(std::clamp<long>(ms, 100, 500));
}

QString ParentLocalRecordingService::segmentFileName(const QDateTime& localStart, int index,
                                                     int microseconds) {
    // Extended ISO 8601 with milliseconds, and microseconds when there are any; ":" cannot be in a
    // file name everywhere.
    QString stamp = localStart.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits so that they continue the milliseconds: 07:08:09.123 with 45
    // microseconds becomes 07:08:09.123045, and 07-08-09.123045 after the replacement below.
    if (microseconds > 0)
        stamp += QStringLiteral("%1").arg(microseconds % 1000, 3, 10, QLatin1Char('0'));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("crivana_") + stamp + QStringLiteral("_s") + QString::number(index) +
           QStringLiteral(".mp4");
}

void ParentLocalRecordingService::rememberDirectory(const QString& path) {
    if (QSettings* store = m_settings ? m_settings->store() : nullptr) {
        store->setValue(QString::fromLatin1(SettingsService::kParentLocalRecordingsDir), path);
        // Written out at once, so the folder is not lost if the program ends abruptly.
        store->sync();
    }
}

std::optional<QString> ParentLocalRecordingService::loadRememberedDirectory() const {
    QSettings* store = m_settings ? m_settings->store() : nullptr;
    if (!store)
        return std::nullopt;
    const QVariant value = store->value(QString::fromLatin1(SettingsService::kParentLocalRecordingsDir));
    // An empty entry counts as nothing remembered, so callers never get an empty path from here.
    if (!value.isValid() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

QVariantMap ParentLocalRecordingService::keyed(QVariantMap arguments) const {
    // One writer per camera on the host: every call names the camera's video track.
    if (!m_trackId.empty())
        arguments.insert(QStringLiteral("videoTrackId"), QString::fromStdString(m_trackId));
    return arguments;
}

QCoro::Task<Result<void>> ParentLocalRecordingService::start(QString folder, RecordingQuality quality,
                                                             engine::TrackPtr track,
                                                             std::optional<std::string> peerConnectionId) {
    auto self = shared_from_this();
    // A running recording is closed first, since both would share the same state and writer. Its
    // result does not decide whether the new one starts.
    if (m_active) {
        auto stopped = co_await stop();
        Q_UNUSED(stopped);
    }
    folder = folder.trimmed();
    if (folder.isEmpty())
        co_return Error{"No save folder selected"};
    QDir().mkpath(folder);
    m_track = std::move(track);
    // Kept apart from the track, because the stop call after a failed start still needs the id
    // when m_track is already reset.
    m_trackId = m_track ? m_track->id() : std::string();
    m_peerConnectionId = std::move(peerConnectionId);
    m_quality = quality;
    m_segmentIndex = 0;
    m_frames = 0;
    m_lastSavedPath.reset();
    m_outputDir = folder;
    m_hasAudio = false;
    // Remembered before recording begins, so the choice survives a start that fails.
    rememberDirectory(folder);
    logDebug("Parent-local output dir: " + folder.toStdString());
    // Must be set before the wait for a first picture: an unforced pumpFrame() does nothing while
    // the recording is inactive.
    m_active = true;
    Result<void> outcome;
    if (auto begun = co_await beginSegment(); !begun) {
        outcome = begun;
    } else if (const bool framed = co_await waitForFirstFrame(); !framed) {
        // No picture within the wait: the file goes, and the caller may try again.
        m_framePumpTimer.reset();
        // The writer is told to stop before its file is removed, so it is not still writing to it.
        co_await safeStopAll();
        if (m_currentPath) {
            QFile::remove(*m_currentPath);
            m_currentPath.reset();
        }
        outcome = Error{"No video frames captured - is the baby stream live?"};
    } else {
        // Armed only after a first picture, so neither a timed capture nor a rotation can
        // interfere with the wait.
        armFramePump();
        armSegmentTimer();
    }
    if (!outcome) {
        m_active = false;
        m_track.reset();
        m_segmentTimer.reset();
        m_framePumpTimer.reset();
        co_await safeStopAll();
    }
    co_return outcome;
}

QCoro::Task<Result<void>> ParentLocalRecordingService::beginSegment() {
    if (!m_outputDir || !m_track)
        co_return Error{"No output directory / video track for parent-local recording"};
    int micro = 0;
    // Only the system clock gets real digits below the millisecond; with another clock they stay 0
    // and the file name depends on that clock alone. The remainder keeps the last three digits: a
    // count ending in 234567 gives 567.
    if (&m_clock == &Clock::system())
        micro = int(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count() %
                    1000);
    const QString path =
        *m_outputDir + QLatin1Char('/') + segmentFileName(m_clock.now().toLocalTime(), m_segmentIndex, micro);
    if (QFile::exists(path))
        QFile::remove(path);
    m_currentPath = path;
    // Counted per file, so finishSegment() judges each file by its own pictures.
    m_frames = 0;
    const double fps = framesPerSecond(m_quality);
    // g++ 12 mis-builds braced maps inside coroutines: insert one by one.
    QVariantMap arguments;
    arguments.insert(QStringLiteral("path"), path);
    arguments.insert(QStringLiteral("fps"), fps);
    arguments.insert(QStringLiteral("videoTrackId"), QString::fromStdString(m_trackId));
    arguments.insert(QStringLiteral("peerConnectionId"),
                     m_peerConnectionId ? QVariant(QString::fromStdString(*m_peerConnectionId)) : QVariant());
    arguments.insert(QStringLiteral("enableAudio"), true);
    const QString method = QStringLiteral("start");
    auto reply = co_await m_channel.invokeMethod(method, arguments);
    if (!reply)
        co_return reply.error();
    if (reply->toMap().value(QStringLiteral("hasAudioTrack")).toBool())
        m_hasAudio = true;
    logDebug("Parent-local DesktopStreamRecorder \u2192 " + path.toStdString() + " (" +
             std::string(name(m_quality)) + ", " + QString::number(fps, 'f', 1).toStdString() +
             "fps, audioTrack=" + (m_hasAudio ? "yes" : "pending/none") + ")");
    co_return Result<void>{};
}

QCoro::Task<bool> ParentLocalRecordingService::waitForFirstFrame() {
    auto self = shared_from_this();
    // Eight seconds on the service's clock. If captures took no time, tries would come at 0, 120,
    // 240 ms and so on, the last at 7920 ms.
    const Millis deadline = m_clock.elapsed() + Millis(8000);
    while (m_clock.elapsed() < deadline) {
        co_await pumpFrame();
        if (m_frames > 0)
            co_return true;
        co_await m_clock.sleep(Millis(120));
    }
    co_return m_frames > 0;
}

// Captures one picture and passes it to the writer. Only one capture runs at a time: a call that
// finds another under way returns at once, so slow captures drop pictures instead of queueing
// them. Force passes the check for an active recording, not this one.
QCoro::Task<> ParentLocalRecordingService::pumpFrame(bool force) {
    auto self = shared_from_this();
    if (m_capturing)
        co_return;
    // Ordinary ticks end once stopping begins; finishSegment() uses force to get its last pictures
    // through.
    if (!force && (!m_active || m_stopping))
        co_return;
    if (!m_track)
        co_return;
    m_capturing = true;
    // A reference of its own, because m_track may be reset while the capture is awaited.
    engine::TrackPtr track = m_track;
    auto bytes = co_await track->captureFrame();
    // A failed capture is only logged, and the next tick tries again. Data goes to the writer only
    // if it is longer than 31 bytes and starts with the PNG signature; anything else is skipped.
    if (!bytes) {
        logDebug("Desktop frame pump: " + text(bytes.error()));
    } else if (bytes->size() > 31 && static_cast<unsigned char>(bytes->at(0)) == 137 && bytes->at(1) == 'P' &&
               bytes->at(2) == 'N' && bytes->at(3) == 'G') {
        QVariantMap arguments;
        arguments.insert(QStringLiteral("bytes"), *bytes);
        // Named values: g++ 12 destroys temporaries made inside a co_await expression twice.
        const QString method = QStringLiteral("appendPng");
        const QVariantMap keyedArguments = keyed(arguments);
        auto reply = co_await m_channel.invokeMethod(method, keyedArguments);
        if (!reply) {
            logDebug("Desktop frame pump: " + text(reply.error()));
        } else {
            const QVariantMap map = reply->toMap();
            const QVariant frames = map.value(QStringLiteral("frames"));
            // The writer reports its total, so the value replaces the count instead of adding to
            // it. A reply without a usable number leaves the count as it was.
            if (frames.canConvert<qlonglong>() && frames.isValid())
                m_frames = frames.toLongLong();
            if (map.value(QStringLiteral("hasAudio")).toBool())
                m_hasAudio = true;
        }
    }
    // Reached after failures too; left set, it would block every later capture and make
    // finishSegment() wait its full time.
    m_capturing = false;
}

void ParentLocalRecordingService::armFramePump() {
    m_framePumpTimer = m_clock.periodic(pumpInterval(m_quality), [this] { detach(pumpFrame()); });
}

void ParentLocalRecordingService::armSegmentTimer() {
    // Fires once and is armed again after each rotation, so the time spent closing a file does not
    // shorten the next one.
    m_segmentTimer = m_clock.singleShot(segmentLength, [this] { detach(rotateSegment()); });
}

QCoro::Task<> ParentLocalRecordingService::rotateSegment() {
    auto self = shared_from_this();
    if (!m_active)
        co_return;
    auto finished = co_await finishSegment(true);
    if (!finished)
        logDebug("Parent-local rotation: " + text(finished.error()));
    else if (m_active && !m_stopping) {
        // Reached only if the recording is still active and not stopping, checked after the wait:
        // a stop() during the rotation must not be followed by fresh timers.
        armSegmentTimer();
        armFramePump();
    }
}

// Closes the current file and, with rotate, opens the next. An unusable file is deleted either
// way, but only a final stop reports it as an error; a rotation carries on.
QCoro::Task<Result<std::optional<QString>>> ParentLocalRecordingService::finishSegment(bool rotate) {
    auto self = shared_from_this();
    // Copied first, because m_currentPath is cleared below and then set again by beginSegment().
    const std::optional<QString> path = m_currentPath;
    // The pump ends first so that no tick starts another capture. The wait that follows is
    // bounded: 250 sleeps of 20 ms, 5 seconds in all.
    m_framePumpTimer.reset();
    // A picture still on its way belongs to this file: let it arrive before the file is closed.
    for (int waited = 0; m_capturing && waited < 5000; waited += 20)
        co_await m_clock.sleep(Millis(20));
    for (int i = 0; i < 3; ++i)
        co_await pumpFrame(true);  // the last pictures reach the file
    // Held back rather than returned at once, so the file is still examined and removed when the
    // writer fails to close it.
    std::optional<Error> stopFailure;
    const QString method = QStringLiteral("stop");
    const QVariantMap arguments = keyed(QVariantMap());
    auto reply = co_await m_channel.invokeMethod(method, arguments);
    if (!reply) {
        logDebug("Desktop recorder stop: " + text(reply.error()));
        stopFailure = reply.error();
    } else if (reply->toMap().value(QStringLiteral("hasAudio")).toBool()) {
        m_hasAudio = true;
    }
    m_currentPath.reset();
    bool kept = false;
    if (path) {
        QFileInfo info(*path);
        if (info.exists()) {
            const qint64 size = info.size();
            logDebug("Parent-local file (" + std::to_string(size) +
                     " bytes, frames=" + std::to_string(m_frames) +
                     ", audio=" + (m_hasAudio ? "true" : "false") + "): " + path->toStdString());
            // Keeping a file takes at least 1024 bytes, one accepted picture and a stop without
            // error. A file of 1023 bytes is deleted, however many pictures were counted.
            if (size > 1023 && m_frames > 0 && !stopFailure) {
                kept = true;
                m_lastSavedPath = path;
            } else {
                QFile::remove(*path);
                if (!rotate)
                    co_return stopFailure
                        ? *stopFailure
                        : Error{"Recording produced no usable video (bytes=" + std::to_string(size) + ")"};
            }
        } else if (!rotate) {
            co_return stopFailure ? *stopFailure : Error{"Recording file was not created"};
        }
    }
    if (rotate && m_active) {
        // Advances even when the last file was deleted, so the numbers in the kept names may have
        // gaps: s0, then s2.
        ++m_segmentIndex;
        if (auto begun = co_await beginSegment(); !begun)
            co_return begun.error();
    }
    // No path here means that nothing was kept, which is not an error during a rotation.
    co_return kept ? path : std::optional<QString>();
}

QCoro::Task<Result<std::optional<QString>>> ParentLocalRecordingService::stop() {
    auto self = shared_from_this();
    // A copy: g++ 12 moves from a member named in co_return.
    if (m_stopping) {
        // Another stop() is already closing the file. This caller checks every 40 ms until it is
        // done and then gets the last saved path; an error goes only to the first caller.
        while (m_stopping)
            co_await m_clock.sleep(Millis(40));
        std::optional<QString> last = m_lastSavedPath;
        co_return last;
    }
    // Nothing is open, so stopping again is harmless and repeats the last saved path, or none if
    // no file was kept since the last start.
    if (!m_active && !m_currentPath) {
        std::optional<QString> last = m_lastSavedPath;
        co_return last;
    }
    // Set before the first wait, so ticks and further stop() calls see it at once.
    m_stopping = true;
    m_segmentTimer.reset();
    m_framePumpTimer.reset();
    auto finished = co_await finishSegment(false);
    // The active flag and the track are cleared only now, because the forced captures in
    // finishSegment() still need the track.
    m_active = false;
    m_track.reset();
    m_stopping = false;
    co_return finished;
}

// Stops the writer without looking at the file or the reply; start() uses it to clean up after a
// failure.
QCoro::Task<> ParentLocalRecordingService::safeStopAll() {
    const QString method = QStringLiteral("stop");
    const QVariantMap arguments = keyed(QVariantMap());
    auto reply = co_await m_channel.invokeMethod(method, arguments);
    Q_UNUSED(reply);
}

QCoro::Task<> ParentLocalRecordingService::dispose() {
    auto stopped = co_await stop();
    Q_UNUSED(stopped);
}

QCoro::Task<> ParentLocalRecordingService::revealInFinder(std::optional<QString> path) {
    // The first non-empty choice wins: the given path, the last saved file, the current output
    // folder, then the folder remembered in the settings. With none of them, nothing is shown.
    std::optional<QString> target = path;
    if (!target || target->isEmpty())
        target = m_lastSavedPath;
    if (!target || target->isEmpty())
        target = m_outputDir;
    if (!target || target->isEmpty())
        target = loadRememberedDirectory();
    if (!target || target->isEmpty())
        co_return;
    // The disk is asked at this moment whether the target is a file, which decides between
    // selecting it and opening it as a folder.
    revealer()(*target, QFileInfo(*target).isFile());
}

}  // namespace crivana
