/*
 * Records a camera's video into a series of files by capturing still pictures and sending them
 * over a method channel to a writer. start() opens the first file and waits for a picture; then a
 * periodic pump captures more and watches for a replaced track, a failing writer or missing
 * pictures, while a timer limits each file's length. carryOn() closes a file and opens the next or
 * waits for pictures, and resumeWith() ends that wait. These and stop() take turns through
 * m_queue; as other code can run at a co_await, the phase and the file number m_file are checked
 * again after it.
 */
#include "services/recording/parent_local_recording_service.h"

#include "platform/logging.h"
#include "services/recovery_timings.h"
#include "services/settings/settings_service.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <chrono>
#include <cmath>

namespace crivana {

namespace {

// The unnamed pointer is copied into the coroutine's frame, which holds the service until the task
// has ended.
QCoro::Task<> keepAlive(std::shared_ptr<ParentLocalRecordingService>, QCoro::Task<> task) {
    co_await std::move(task);
}

std::string text(const Error& error) {
    return error.message;
}

// The split matters to waitForFirstFrame(), which gives up early on writerFailed but not on
// writerUnavailable.
RecordingErrorCode fromChannel(const Error& error) {
    return MethodChannel::isNotImplemented(error) ? RecordingErrorCode::writerUnavailable
                                                  : RecordingErrorCode::writerFailed;
}

}  // namespace

QCoro::Task<bool> ParentLocalRecordingService::showInFileManager(QDBusConnection bus, QString path,
                                                                 bool isFile) {
    if (!bus.isConnected()) {
        logDebug("Show in folder: no session bus, so no file manager");
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"),
        isFile ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
    // The interface takes a list of URIs, hence the list of one, and a startup id, which is left
    // empty.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // A bus that hangs holds nothing but this wait, for 3 s at most.
    QPointer<QDBusPendingCallWatcher> watcher(new QDBusPendingCallWatcher(bus.asyncCall(call, 3000)));
    co_await qCoro(watcher.data(), &QDBusPendingCallWatcher::finished);
    // The QPointer is null if the watcher was destroyed during the wait, and there is no result to
    // read.
    if (!watcher)
        co_return false;
    const bool shown = !watcher->isError();
    if (!shown)
        logDebug("Show in folder: no file manager answered (" + watcher->error().name().toStdString() + ")");
    // Not deleted directly: this coroutine may have been resumed from inside the watcher's own
    // finished signal.
    watcher->deleteLater();
    co_return shown;
}

ParentLocalRecordingService::ParentLocalRecordingService(Clock& clock, SettingsService* settings,
                                                         MethodChannel writer, Reveal reveal)
    : m_clock(clock), m_settings(settings), m_reveal(std::move(reveal)), m_channel(std::move(writer)) {}

ParentLocalRecordingService::~ParentLocalRecordingService() = default;

void ParentLocalRecordingService::detach(QCoro::Task<> task) {
    // For tasks nobody awaits. A QCoro task runs at once up to its first real wait, so that part
    // is already over when the reference is taken here; the reference covers the rest.
    keepAlive(weak_from_this().lock(), std::move(task));
}

// A free queue is taken on the spot, without suspending; with false the caller suspends until
// release() passes it the turn.
bool ParentLocalRecordingService::Queue::Awaiter::await_ready() noexcept {
    if (queue.m_held)
        return false;
    queue.m_held = true;
    return true;
}

// Waiters go first come, first served. m_held stays true while a turn is passed on, so a caller
// that arrives before the queued resume has run must line up as well.
void ParentLocalRecordingService::Queue::release() {
    if (m_waiting.empty()) {
        m_held = false;
        return;
    }
    // The turn passes on as it is: resumed from the event loop, never inside the one that ends.
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

// One picture per frame interval, kept within 100 to 500 ms: 3 fps gives 333 ms, 30 fps would give
// 33 and is raised to 100, 1 fps is cut from 1000 to 500.
Millis ParentLocalRecordingService::pumpInterval(RecordingQuality quality) {
    const auto ms = std::lround(1000.0 / framesPerSecond(quality));
    return Millis(std::clamp<long>(ms, 100, 500));
}

// A start at 21:04:09.123 with 45 microseconds and index 2 gives a name that ends in
// "T21-04-09.123045_s2.mp4"; with 0 microseconds the three extra digits are left out.
QString ParentLocalRecordingService::segmentFileName(const QDateTime& localStart, int index,
                                                     int microseconds) {
    // Extended ISO 8601 with milliseconds, and microseconds when there are any; ":" cannot be in a
    // file name everywhere.
    QString stamp = localStart.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microseconds > 0)
        stamp += QStringLiteral("%1").arg(microseconds % 1000, 3, 10, QLatin1Char('0'));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("crivana_") + stamp + QStringLiteral("_s") + QString::number(index) +
           QStringLiteral(".mp4");
}

void ParentLocalRecordingService::rememberDirectory(const QString& path) {
    if (QSettings* store = m_settings ? m_settings->store() : nullptr) {
        store->setValue(QString::fromLatin1(SettingsService::kParentLocalRecordingsDir), path);
        // Written out at once, so the folder is remembered even if the program does not end in
        // order.
        store->sync();
    }
}

std::optional<QString> ParentLocalRecordingService::loadRememberedDirectory() const {
    QSettings* store = m_settings ? m_settings->store() : nullptr;
    if (!store)
        return std::nullopt;
    const QVariant value = store->value(QString::fromLatin1(SettingsService::kParentLocalRecordingsDir));
    // An empty path counts as nothing remembered.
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

// Looks at the start of the PNG signature only, not at the picture. The size test comes first so
// that no byte is read past the end, and the first byte is compared unsigned because 137 does not
// fit a signed char.
bool ParentLocalRecordingService::isPng(const QByteArray& bytes) {
    return bytes.size() > 31 && static_cast<unsigned char>(bytes.at(0)) == 137 && bytes.at(1) == 'P' &&
           bytes.at(2) == 'N' && bytes.at(3) == 'G';
}

void ParentLocalRecordingService::changed() {
    if (onChanged)
        onChanged();
}

// Listeners are told only of a real change, and after m_phase has its new value, so they can read
// it from inside onChanged.
void ParentLocalRecordingService::setPhase(RecordingPhase phase) {
    if (m_phase == phase)
        return;
    m_phase = phase;
    changed();
}

QCoro::Task<Result<void>> ParentLocalRecordingService::start(QString folder, RecordingQuality quality,
                                                             engine::TrackPtr track,
                                                             std::optional<std::string> peerConnectionId) {
    // This resolver gives the same track at every look, so such a recording does not move to
    // another track; after a lost picture it waits for this one to deliver again.
    SourceResolver fixed = [track, peerConnectionId] { return PictureSource{track, peerConnectionId}; };
    co_return co_await start(std::move(folder), quality, std::move(fixed));
}

QCoro::Task<Result<void>> ParentLocalRecordingService::start(QString folder, RecordingQuality quality,
                                                             SourceResolver resolve) {
    auto self = shared_from_this();
    folder = folder.trimmed();
    if (folder.isEmpty())
        co_return recordingError(RecordingErrorCode::noFolder, "No save folder selected");
    // Held until this coroutine ends, the wait for the first picture included: a stop() called
    // meanwhile gets its turn once the start has succeeded or failed.
    auto turn = co_await m_queue.turn();
    if (isActive()) {
        // stopNow() and not stop(), which would wait for the turn this call holds itself and so
        // wait forever.
        auto stopped = co_await stopNow();
        Q_UNUSED(stopped);
    }
    QDir().mkpath(folder);
    // Set only after the old recording has ended, because stopNow() clears m_resolve and the file
    // it finishes sets the saved paths.
    m_resolve = std::move(resolve);
    m_quality = quality;
    m_segmentIndex = 0;
    m_lastSavedPath.reset();
    m_savedThisRecording.reset();
    m_outputDir = folder;
    m_hasAudio = false;
    rememberDirectory(folder);
    logDebug("Parent-local output dir: " + folder.toStdString());
    setPhase(RecordingPhase::starting);
    const PictureSource source = m_resolve ? m_resolve() : PictureSource{};
    Result<void> outcome;
    if (!source.track) {
        outcome = recordingError(RecordingErrorCode::noVideo, "No remote video");
    } else if (auto begun = co_await beginFile(source); !begun) {
        outcome = begun;
    } else if (const bool framed = co_await waitForFirstFrame(); !framed) {
        // No picture within the wait: the file goes, and the caller may try again.
        co_await safeStopAll();
        if (m_currentPath) {
            QFile::remove(*m_currentPath);
            m_currentPath.reset();
        }
        outcome = recordingError(RecordingErrorCode::noPicture,
                                 "No video frames captured - is the baby stream live?");
    } else {
        m_startedAt = m_clock.now();
        setPhase(RecordingPhase::recording);
        armFramePump();
        armSegmentTimer();
    }
    // Each failure above ends here, also one where the writer did not start; a further stop does
    // no harm to the outcome as its answer is ignored. m_outputDir stays, so revealInFinder() can
    // still show the folder.
    if (!outcome) {
        m_segmentTimer.reset();
        m_framePumpTimer.reset();
        co_await safeStopAll();
        // Without a path pumpFrame() also drops a capture that is still on its way.
        m_currentPath.reset();
        m_track.reset();
        m_resolve = nullptr;
        setPhase(RecordingPhase::idle);
    }
    co_return outcome;
}

QCoro::Task<Result<void>> ParentLocalRecordingService::beginFile(const PictureSource& source) {
    if (!m_outputDir || !source.track)
        co_return recordingError(RecordingErrorCode::noVideo,
                                 "No output directory / video track for parent-local recording");
    m_track = source.track;
    // Kept apart from m_track because keyed() still needs it for the stop call after the track has
    // been let go.
    m_trackId = m_track->id();
    m_peerConnectionId = source.peerConnectionId;
    int micro = 0;
    // Only the system clock gets microseconds (0 to 999) from the real time; with another clock
    // they stay 0 and the name follows from that clock alone.
    if (&m_clock == &Clock::system())
        micro = int(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count() %
                    1000);
    const QString path =
        *m_outputDir + QLatin1Char('/') + segmentFileName(m_clock.now().toLocalTime(), m_segmentIndex, micro);
    if (QFile::exists(path))
        QFile::remove(path);
    // A new number for each file: captures and replies that began under an older one see the
    // difference after their wait and leave this file's state alone.
    ++m_file;
    m_currentPath = path;
    m_frames = 0;
    m_appendFailures = 0;
    m_lastAppendError.reset();
    // Counts as a picture just now, so a new file has the whole of pictureLostAfter before its
    // picture is called lost.
    m_lastPictureAt = m_clock.elapsed();
    const double fps = framesPerSecond(m_quality);
    // g++ 12 mis-builds braced maps inside coroutines: insert one by one.
    QVariantMap arguments;
    arguments.insert(QStringLiteral("path"), path);
    arguments.insert(QStringLiteral("fps"), fps);
    arguments.insert(QStringLiteral("maxHeight"), pictureHeight(m_quality));
    arguments.insert(QStringLiteral("videoTrackId"), QString::fromStdString(m_trackId));
    // Without a connection the key is still sent, with a null value.
    arguments.insert(QStringLiteral("peerConnectionId"),
                     m_peerConnectionId ? QVariant(QString::fromStdString(*m_peerConnectionId)) : QVariant());
    arguments.insert(QStringLiteral("enableAudio"), true);
    const QString method = QStringLiteral("start");
    auto reply = co_await m_channel.invokeMethod(method, arguments);
    if (!reply) {
        // Nothing was opened, so endAfterFailure() must find no file to finish.
        m_currentPath.reset();
        co_return recordingError(fromChannel(reply.error()), reply.error().message);
    }
    // Only goes from false to true during a recording: start() clears it, a new file does not, and
    // the replies to appendPng and stop can still set it when sound comes later.
    if (reply->toMap().value(QStringLiteral("hasAudioTrack")).toBool())
        m_hasAudio = true;
    logDebug("Parent-local DesktopStreamRecorder \u2192 " + path.toStdString() + " (" +
             std::string(name(m_quality)) + ", " + QString::number(fps, 'f', 1).toStdString() +
             "fps, audioTrack=" + (m_hasAudio ? "yes" : "pending/none") + ")");
    changed();
    co_return Result<void>{};
}

// Tries again until the writer has counted a picture or the time is up. The file must already be
// open, as pumpFrame() does nothing without a track and a path.
QCoro::Task<bool> ParentLocalRecordingService::waitForFirstFrame() {
    auto self = shared_from_this();
    const Millis deadline = m_clock.elapsed() + kRecoveryTimings.recordingFirstPictureWithin;
    while (m_clock.elapsed() < deadline) {
        // Forced, because the phase is still starting and an unforced call would return at once.
        co_await pumpFrame(true);
        if (m_frames > 0)
            co_return true;
        // Three refused pictures in a row end the wait early. Failed captures do not count here,
        // since the stream may just not have delivered yet.
        if (m_lastAppendError && recordingErrorCode(*m_lastAppendError) == RecordingErrorCode::writerFailed &&
            m_appendFailures >= 3)
            co_return false;
        co_await m_clock.sleep(kRecoveryTimings.recordingFirstPictureLookEvery);
    }
    co_return m_frames > 0;
}

QCoro::Task<> ParentLocalRecordingService::pumpFrame(bool force) {
    auto self = shared_from_this();
    // One capture at a time for a file; one still running for an older file (a dead track's
    // capture takes seconds to fail) holds up none of the next.
    if (m_capturing == m_file || !m_track || !m_currentPath)
        co_return;
    if (!force && m_phase != RecordingPhase::recording)
        co_return;
    // m_file can move on while the capture runs; the number taken here tells whether the picture
    // still belongs to the open file.
    const std::uint64_t file = m_file;
    m_capturing = file;
    engine::TrackPtr track = m_track;
    auto bytes = co_await track->captureFrame();
    if (!bytes) {
        if (m_frames > 0 || m_appendFailures == 0)
            logDebug("Desktop frame pump: " + text(bytes.error()));
    } else if (isPng(*bytes) && m_file == file && m_currentPath) {
        co_await appendPicture(*bytes);
    }
    // A capture for a newer file may have put its own number here meanwhile, and that one must
    // stay.
    if (m_capturing == file)
        m_capturing = 0;
}

QCoro::Task<bool> ParentLocalRecordingService::appendPicture(const QByteArray& bytes) {
    auto self = shared_from_this();
    QVariantMap arguments;
    arguments.insert(QStringLiteral("bytes"), bytes);
    // Named values: g++ 12 destroys temporaries made inside a co_await expression twice.
    const QString method = QStringLiteral("appendPng");
    const QVariantMap keyedArguments = keyed(arguments);
    const std::uint64_t file = m_file;
    auto reply = co_await m_channel.invokeMethod(method, keyedArguments);
    if (m_file != file)
        co_return false;  // the file was finished meanwhile: what its writer says is no news
    if (!reply) {
        // Logs only the first failure of a run; the count goes on, and at three onPumpTick()
        // changes the file.
        if (m_appendFailures++ == 0)
            logDebug("Desktop frame pump: " + text(reply.error()));
        m_lastAppendError = recordingError(fromChannel(reply.error()), reply.error().message);
        co_return false;
    }
    // One accepted picture ends the run, so only failures in a row add up to three.
    m_appendFailures = 0;
    const QVariantMap map = reply->toMap();
    const QVariant frames = map.value(QStringLiteral("frames"));
    if (frames.canConvert<qlonglong>() && frames.isValid()) {
        // The writer's own count decides: going from 12 to 13 renews m_lastPictureAt, while a
        // reply that stays at 12 does not, so a writer that answers without taking pictures ends
        // up as pictureLost.
        const std::int64_t accepted = frames.toLongLong();
        if (accepted > m_frames)
            m_lastPictureAt = m_clock.elapsed();
        m_frames = accepted;
    }
    if (map.value(QStringLiteral("hasAudio")).toBool())
        m_hasAudio = true;
    co_return true;
}

// Armed once per recording and left running between files, because its ticks also look for the
// picture's return while the phase is waitingForPicture.
void ParentLocalRecordingService::armFramePump() {
    m_framePumpTimer = m_clock.periodic(pumpInterval(m_quality), [this] { onPumpTick(); });
}

// A single shot for one file; nextFile() arms it anew.
void ParentLocalRecordingService::armSegmentTimer() {
    m_segmentTimer = m_clock.singleShot(segmentLength, [this] { detach(carryOn(Why::rotation)); });
}

// Looks at once instead of at the next tick, by the same rules: a change already pending makes it
// do nothing.
void ParentLocalRecordingService::sourceChanged() {
    onPumpTick();
}

void ParentLocalRecordingService::onPumpTick() {
    // A change has been set off and waits for its turn; a second one would close the file that the
    // first is about to open.
    if (m_pendingChange)
        return;
    if (m_phase == RecordingPhase::recording) {
        const PictureSource source = m_resolve ? m_resolve() : PictureSource{};
        // The first match wins. A replaced track comes before a failing writer, so errors from the
        // old track's file are not reported as writer failures. A missing track alone is no
        // reason: it shows up as pictureLost once pictures have stayed away long enough.
        std::optional<Why> why;
        if (source.track && source.track != m_track)
            why = Why::sourceReplaced;
        else if (m_appendFailures >= 3)
            why = Why::writerFailed;
        else if (m_clock.elapsed() - m_lastPictureAt >= pictureLostAfter)
            why = Why::pictureLost;
        if (why) {
            // Must be set before carryOn() is called: with the queue free it runs straight on and
            // clears the flag itself, and setting it afterwards would leave it on and stop every
            // later tick.
            m_pendingChange = true;
            detach(carryOn(*why));
        } else {
            // Returns at once while an earlier capture for this file is still running, so slow
            // captures do not pile up.
            detach(pumpFrame());
        }
        return;
    }
    if (m_phase != RecordingPhase::waitingForPicture || !m_resolve)
        return;
    const PictureSource source = m_resolve();
    // One look at a time at each track: a new track is looked at at once, even while the old one's
    // look still waits for a picture that will not come.
    if (!source.track || source.track == m_lookingAt.lock())
        return;
    m_lookingAt = source.track;
    // The lambda captures nothing: the closure is gone after the first wait, while its parameters
    // live on in the coroutine's frame.
    detach([](std::shared_ptr<ParentLocalRecordingService> self, PictureSource source) -> QCoro::Task<> {
        engine::TrackPtr track = source.track;
        auto bytes = co_await track->captureFrame();
        // Cleared only if no newer track is being looked at by now.
        if (self->m_lookingAt.lock() == track)
            self->m_lookingAt.reset();
        if (bytes && isPng(*bytes) && self->m_phase == RecordingPhase::waitingForPicture &&
            !self->m_pendingChange) {
            // Stops further looks from starting a second resume until this one has its turn.
            self->m_pendingChange = true;
            co_await self->resumeWith(*bytes, source);
        }
    }(shared_from_this(), source));
}

// Closes the current file for the given reason and decides how the recording goes on: with a new
// file, waiting for a picture, or at its end. The phase is checked again after the turn comes,
// since a stop() ahead in the queue may have ended the recording.
QCoro::Task<> ParentLocalRecordingService::carryOn(Why why) {
    auto self = shared_from_this();
    auto turn = co_await m_queue.turn();
    m_pendingChange = false;
    if (m_phase != RecordingPhase::recording)
        co_return;
    // Read before finishFile(), whose last pictures and stop reply can change these values.
    const int failures = m_appendFailures;
    const std::int64_t frames = m_frames;
    const std::optional<Error> appendError = m_lastAppendError;
    setPhase(RecordingPhase::rotating);
    m_segmentTimer.reset();
    const bool lost = why == Why::pictureLost;
    // Only a rotation waits for last pictures; for the other reasons the track or the writer is
    // not expected to deliver them.
    auto finished = co_await finishFile(why == Why::rotation);
    if (m_phase != RecordingPhase::rotating)
        co_return;  // ended meanwhile
    // A picture accepted while this call waited for its turn sets the failures back to 0, and then
    // there is nothing to report. With 40 pictures in the file and three failures after them, the
    // listener is told with ended = false and a new file follows.
    if (why == Why::writerFailed && failures > 0) {
        const std::string reason = appendError ? appendError->message : std::string("unknown error");
        if (frames == 0) {
            // A fresh file that takes no picture: another one would not either.
            co_await endAfterFailure(recordingError(RecordingErrorCode::interrupted,
                                                    "Recording stopped: pictures could not be written (" +
                                                        reason + "); the files so far are kept"));
            co_return;
        }
        if (onFailure)
            onFailure(
                recordingError(RecordingErrorCode::interrupted, "A file could not be written to the end (" +
                                                                    reason + "); a new file was started"),
                false);
    } else if (!finished && onFailure) {
        onFailure(finished.error(), false);
    }
    // Asked again, as the source may have changed during the waits above. After a lost picture
    // even a present track is not enough: a real picture has to arrive first.
    const PictureSource source = m_resolve ? m_resolve() : PictureSource{};
    if (lost || !source.track) {
        logDebug("Parent-local recording: no picture from the camera; waiting for it to come back");
        setPhase(RecordingPhase::waitingForPicture);
        co_return;
    }
    co_await nextFile(source);
}

// Called with the turn held. A failure to open the file ends the whole recording and gives false.
QCoro::Task<bool> ParentLocalRecordingService::nextFile(PictureSource source) {
    auto self = shared_from_this();
    // Raised first because beginFile() puts it in the file name; the first file of a recording has
    // index 0.
    ++m_segmentIndex;
    if (auto begun = co_await beginFile(source); !begun) {
        co_await endAfterFailure(recordingError(RecordingErrorCode::interrupted,
                                                "Recording stopped: the next file could not be started (" +
                                                    begun.error().message + "); the files so far are kept"));
        co_return false;
    }
    setPhase(RecordingPhase::recording);
    armSegmentTimer();
    co_return true;
}

// The picture that proved the camera is back becomes the first one of the new file, so it is not
// lost to another capture.
QCoro::Task<> ParentLocalRecordingService::resumeWith(QByteArray picture, PictureSource source) {
    auto self = shared_from_this();
    auto turn = co_await m_queue.turn();
    m_pendingChange = false;
    if (m_phase != RecordingPhase::waitingForPicture)
        co_return;
    logDebug("Parent-local recording: pictures again; file " + std::to_string(m_segmentIndex + 1));
    if (!co_await nextFile(source))
        co_return;
    const std::uint64_t file = m_file;
    // Marks the file as busy so that a pump tick does not send a second picture while this one is
    // being appended.
    m_capturing = file;
    co_await appendPicture(picture);
    if (m_capturing == file)
        m_capturing = 0;
}

QCoro::Task<> ParentLocalRecordingService::endAfterFailure(Error error) {
    auto self = shared_from_this();
    logDebug("Parent-local recording ended: " + error.message);
    m_segmentTimer.reset();
    m_framePumpTimer.reset();
    // Empty when beginFile() has just failed or the file was already finished.
    if (m_currentPath)
        co_await finishFile(false);
    m_track.reset();
    m_resolve = nullptr;
    m_startedAt.reset();
    // Idle before onFailure is told, so a listener sees the recording as over. A start() from
    // inside it waits until the caller of this method gives up the turn.
    setPhase(RecordingPhase::idle);
    if (onFailure)
        onFailure(error, true);
}

// Closes the open file and keeps or deletes it. Without an open file it succeeds and does nothing.
// An error does not always mean the file is gone: a kept file still returns the writer's stop
// failure.
QCoro::Task<Result<void>> ParentLocalRecordingService::finishFile(bool lastPictures) {
    auto self = shared_from_this();
    const std::optional<QString> path = m_currentPath;
    if (!path)
        co_return Result<void>{};
    // A picture still on its way belongs to this file: let it arrive before the file is closed.
    // Not when the picture is gone (a lost or replaced link): that capture only fails, late.
    if (lastPictures && m_clock.elapsed() - m_lastPictureAt < Millis(1000)) {
        // Looks every 20 ms, at most 250 times, which makes 5 s. The three pictures after it are
        // forced because the phase has already left recording.
        for (int waited = 0; m_capturing == m_file && waited < 5000; waited += 20)
            co_await m_clock.sleep(Millis(20));
        for (int i = 0; i < 3; ++i)
            co_await pumpFrame(true);
    }
    ++m_file;  // pictures captured from now on belong to no file
    std::optional<Error> stopFailure;
    const QString method = QStringLiteral("stop");
    const QVariantMap arguments = keyed(QVariantMap());
    auto reply = co_await m_channel.invokeMethod(method, arguments);
    if (!reply) {
        logDebug("Desktop recorder stop: " + text(reply.error()));
        stopFailure = recordingError(RecordingErrorCode::writerFailed, reply.error().message);
    } else {
        const QVariantMap map = reply->toMap();
        if (map.value(QStringLiteral("hasAudio")).toBool())
            m_hasAudio = true;
        const QVariant frames = map.value(QStringLiteral("frames"));
        // The larger count holds: with 40 accepted, a reply of 38 leaves 40, so a low answer
        // cannot make a file with pictures look empty.
        if (frames.isValid() && frames.canConvert<qlonglong>())
            m_frames = std::max<std::int64_t>(m_frames, frames.toLongLong());
    }
    m_currentPath.reset();
    QFileInfo info(*path);
    const bool exists = info.exists();
    const qint64 size = exists ? info.size() : 0;
    logDebug("Parent-local file (" + std::to_string(size) + " bytes, frames=" + std::to_string(m_frames) +
             ", audio=" + (m_hasAudio ? "true" : "false") + "): " + path->toStdString());
    // Whatever the writer said, a file with pictures in it is kept.
    if (exists && size > 1023 && m_frames > 0) {
        // Reached from 1,024 bytes and one picture on. Both paths are set, but start() clears
        // them, so m_savedThisRecording answers for the current recording.
        m_lastSavedPath = path;
        m_savedThisRecording = path;
        changed();
        if (stopFailure)
            co_return *stopFailure;
        co_return Result<void>{};
    }
    // Too small or without a picture: removed, so that no unusable file is left in the folder.
    if (exists)
        QFile::remove(*path);
    // With pictures accepted the writer's own error says more than the general one below.
    if (stopFailure && m_frames > 0)
        co_return *stopFailure;
    if (!exists)
        co_return recordingError(RecordingErrorCode::noUsableFile, "Recording file was not created");
    co_return recordingError(RecordingErrorCode::noUsableFile,
                             "Recording produced no usable video (bytes=" + std::to_string(size) + ")");
}

QCoro::Task<Result<std::optional<QString>>> ParentLocalRecordingService::stop() {
    auto self = shared_from_this();
    auto turn = co_await m_queue.turn();
    co_return co_await stopNow();
}

QCoro::Task<Result<std::optional<QString>>> ParentLocalRecordingService::stopNow() {
    auto self = shared_from_this();
    // Stopping when nothing runs is no error: it gives the last saved file again, or no path if
    // there is none.
    if (!isActive()) {
        // A copy: g++ 12 moves from a member named in co_return.
        std::optional<QString> last = m_lastSavedPath;
        co_return last;
    }
    // Read before the phase changes. While waiting for a picture it is false, and finishFile()
    // would not wait for last ones.
    const bool writing = m_phase == RecordingPhase::recording;
    setPhase(RecordingPhase::stopping);
    m_segmentTimer.reset();
    m_framePumpTimer.reset();
    Result<void> finished;
    if (m_currentPath)
        finished = co_await finishFile(writing);
    m_track.reset();
    m_resolve = nullptr;
    m_startedAt.reset();
    setPhase(RecordingPhase::idle);
    // One saved file makes the stop a success, even if the last file failed; that error is
    // returned only when this recording saved nothing.
    std::optional<QString> saved = m_savedThisRecording;
    if (saved)
        co_return saved;
    if (!finished)
        co_return finished.error();
    co_return recordingError(RecordingErrorCode::noUsableFile, "Recording produced no usable video file");
}

// Stops the writer where its answer changes nothing, after a failed start. It names the track
// through keyed(), so m_trackId must still be that of the file's track.
QCoro::Task<> ParentLocalRecordingService::safeStopAll() {
    const QString method = QStringLiteral("stop");
    const QVariantMap arguments = keyed(QVariantMap());
    auto reply = co_await m_channel.invokeMethod(method, arguments);
    Q_UNUSED(reply);
}

QCoro::Task<> ParentLocalRecordingService::dispose() {
    // Takes its turn like any stop, so a start or a file change under way is finished first.
    auto stopped = co_await stop();
    Q_UNUSED(stopped);
}

QCoro::Task<Result<void>> ParentLocalRecordingService::revealInFinder(std::optional<QString> path) {
    // The first one that is not empty is shown: the given path, the last saved file, this run's
    // output folder, then the folder remembered in the settings.
    std::optional<QString> target = path;
    if (!target || target->isEmpty())
        target = m_lastSavedPath;
    if (!target || target->isEmpty())
        target = m_outputDir;
    if (!target || target->isEmpty())
        target = loadRememberedDirectory();
    if (!target || target->isEmpty())
        co_return Error{"No recording to show"};
    // A path that no longer exists is not a file either and is handed on as a folder.
    const bool isFile = QFileInfo(*target).isFile();
    // A supplied reveal function takes the place of the file manager, and its call counts as
    // success.
    if (m_reveal) {
        m_reveal(*target, isFile);
        co_return Result<void>{};
    }
    const QString shown = *target;
    if (!co_await showInFileManager(QDBusConnection::sessionBus(), shown, isFile))
        co_return Error{"No file manager"};
    co_return Result<void>{};
}

}  // namespace crivana
