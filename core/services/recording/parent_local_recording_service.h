#pragma once

// Records one received camera on this computer: a frame pump captures the remote video a few times
// a second and hands each picture to the host's movie writer over the recorder channel (the host
// adds the sound); the recording is cut into five-minute files in the folder the parent chose.
//
// One object per camera owns the whole recording: its phase, its pump, its file timer and its files.
// Every change of phase (start, stop, the next file, a picture lost or back, a writer failure) runs
// in one queue, so no two of them interleave. A recording goes on across link loss and replaced
// connections: the file in progress is finished, and a new one begins when pictures come again from
// whatever track then carries the camera.

#include "engine.h"
#include "models/recording_error.h"
#include "models/recording_quality.h"
#include "platform/clock.h"
#include "platform/method_channel.h"
#include "platform/result.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QString>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace crivana {

class SettingsService;

enum class RecordingPhase { idle, starting, recording, rotating, waitingForPicture, stopping };

/// The track that now carries the camera, and its connection.
struct PictureSource {
    engine::TrackPtr track;
    std::optional<std::string> peerConnectionId;
};

class ParentLocalRecordingService : public std::enable_shared_from_this<ParentLocalRecordingService> {
public:
    using SourceResolver = std::function<PictureSource()>;
    /// Shows a path in the file manager.
    using Reveal = std::function<void(const QString& path, bool isFile)>;

    /// `writer`: the channel to the program's movie writer. Without `reveal`, the desktop's file
    /// manager shows what is revealed.
    ParentLocalRecordingService(Clock& clock, SettingsService* settings, MethodChannel writer,
                                Reveal reveal = {});
    ~ParentLocalRecordingService();

    /// Completes when the first file records and a first picture was accepted. `resolve` is asked,
    /// on this thread, for the camera's current track whenever the recording looks for pictures.
    QCoro::Task<Result<void>> start(QString folder, RecordingQuality quality, SourceResolver resolve);
    /// The same, for a track that never changes (a station recording its own camera).
    QCoro::Task<Result<void>> start(QString folder, RecordingQuality quality, engine::TrackPtr track,
                                    std::optional<std::string> peerConnectionId = std::nullopt);
    /// Ends the recording: the last file kept by it, or why nothing was kept.
    QCoro::Task<Result<std::optional<QString>>> stop();
    QCoro::Task<> dispose();
    /// The camera's link changed (lost, back, or a new connection): look for pictures now.
    void sourceChanged();

    RecordingPhase phase() const { return m_phase; }
    bool isActive() const { return m_phase != RecordingPhase::idle; }
    std::optional<QDateTime> startedAt() const { return m_startedAt; }
    int segmentIndex() const { return m_segmentIndex; }
    const std::optional<QString>& lastSavedPath() const { return m_lastSavedPath; }
    std::optional<QString> outputDirectoryPath() const { return m_outputDir; }
    void rememberDirectory(const QString& path);
    std::optional<QString> loadRememberedDirectory() const;
    /// Shows the file selected in its folder, or opens the folder; fails when there is nothing to
    /// show or no file manager to show it.
    QCoro::Task<Result<void>> revealInFinder(std::optional<QString> path);
    /// The file manager on `bus` shows the file selected, or the folder (freedesktop FileManager1,
    /// which the bus starts when one is installed); false without one. The folder's address is never
    /// handed to the desktop's opener instead: that can start a web browser.
    static QCoro::Task<bool> showInFileManager(QDBusConnection bus, QString path, bool isFile);

    /// Told of every change of phase or of the files kept.
    std::function<void()> onChanged;
    /// Told of a failure while the recording runs; `ended` when it stopped the recording.
    std::function<void(const Error& error, bool ended)> onFailure;

    /// Five minutes; shorter in tests and for crivana-watch --segment-seconds.
    Millis segmentLength{300'000};
    /// No picture for this long while recording: the file is finished and the recording waits.
    Millis pictureLostAfter{3000};

    /// `microseconds`: the digits below the millisecond, written only when not zero.
    static QString segmentFileName(const QDateTime& localStart, int index, int microseconds = 0);
    static Millis pumpInterval(RecordingQuality quality);

private:
    /// One change of phase at a time: each waits for the one before it.
    class Queue {
    public:
        struct Turn {
            Queue* queue;
            Turn(Queue* q) : queue(q) {}
            Turn(Turn&& other) noexcept : queue(std::exchange(other.queue, nullptr)) {}
            ~Turn() {
                if (queue)
                    queue->release();
            }
        };
        struct Awaiter {
            Queue& queue;
            bool await_ready() noexcept;
            void await_suspend(std::coroutine_handle<> handle) { queue.m_waiting.push_back(handle); }
            Turn await_resume() noexcept { return Turn(&queue); }
        };
        Awaiter turn() { return Awaiter{*this}; }
        bool busy() const { return m_held; }

    private:
        void release();
        bool m_held = false;
        std::deque<std::coroutine_handle<>> m_waiting;
    };

    enum class Why { rotation, pictureLost, sourceReplaced, writerFailed };

    void detach(QCoro::Task<> task);
    void setPhase(RecordingPhase phase);
    void changed();
    QCoro::Task<Result<void>> beginFile(const PictureSource& source);
    /// Finishes the open file; `lastPictures` lets the pictures on their way reach it first.
    QCoro::Task<Result<void>> finishFile(bool lastPictures);
    QCoro::Task<> carryOn(Why why);
    QCoro::Task<> resumeWith(QByteArray picture, PictureSource source);
    /// Begins the next file on `source`; when it cannot, the recording ends and says why.
    QCoro::Task<bool> nextFile(PictureSource source);
    QCoro::Task<> endAfterFailure(Error error);
    QCoro::Task<Result<std::optional<QString>>> stopNow();
    void armSegmentTimer();
    void armFramePump();
    void onPumpTick();
    QCoro::Task<> pumpFrame(bool force = false);
    QCoro::Task<bool> appendPicture(const QByteArray& bytes);
    QCoro::Task<bool> waitForFirstFrame();
    QCoro::Task<> safeStopAll();
    QVariantMap keyed(QVariantMap arguments) const;
    static bool isPng(const QByteArray& bytes);

    Clock& m_clock;
    SettingsService* m_settings;
    Reveal m_reveal;
    MethodChannel m_channel;
    Queue m_queue;
    RecordingPhase m_phase = RecordingPhase::idle;
    SourceResolver m_resolve;
    std::optional<QString> m_currentPath;
    std::unique_ptr<Timer> m_segmentTimer;
    std::unique_ptr<Timer> m_framePumpTimer;
    engine::TrackPtr m_track;  // the track of the open file
    std::string m_trackId;
    std::optional<std::string> m_peerConnectionId;
    RecordingQuality m_quality = RecordingQuality::medium;
    std::optional<QDateTime> m_startedAt;
    int m_segmentIndex = 0;
    std::uint64_t m_file = 0;  // one per file begun: a picture captured for one file never reaches the next
    std::uint64_t m_capturing = 0;                        // the file a capture is under way for
    std::weak_ptr<engine::MediaStreamTrack> m_lookingAt;  // the track looked at while waiting
    bool m_pendingChange = false;  // a change is queued: the pump does not queue another
    std::int64_t m_frames = 0;
    int m_appendFailures = 0;
    std::optional<Error> m_lastAppendError;
    Millis m_lastPictureAt{0};
    bool m_hasAudio = false;
    std::optional<QString> m_outputDir;
    std::optional<QString> m_lastSavedPath;
    std::optional<QString> m_savedThisRecording;
};

}  // namespace crivana
