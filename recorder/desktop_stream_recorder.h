#pragma once

// Writes one camera's recording: PNG pictures and the camera's received sound into an MP4 file
// (H.264 baseline, AAC mono 48 kHz) with GStreamer. Every state change runs on the recorder's own
// writer thread; the sound arrives on the engine's audio thread and never waits for it.

#include "engine.h"
#include "platform/result.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;

namespace crivana::recorder {

class AudioTaps;
class RemoteAudioTap;
class WriterQueue;

/// How each file is kept playable until it is finished: "robust" rewrites a reserved index at the
/// start of the file every two seconds; "fragmented" writes self-contained two-second fragments.
enum class MuxMode { robust, fragmented };

enum class RecorderError { notStarted, noFrames, setupFailed, encodeFailed };
std::string describe(RecorderError error);

struct StartOptions {
    QString path;
    double fps = 8;
    std::optional<std::string> videoTrackId;
    std::optional<std::string> peerConnectionId;
    bool enableAudio = true;
    /// The camera's sound, found by the caller on the main thread; none: pictures only.
    engine::TrackPtr audioTrack;
    /// The file's pictures are at most this tall (the aspect kept); 0: as they come.
    int maxHeight = 0;
};

class DesktopStreamRecorder : public std::enable_shared_from_this<DesktopStreamRecorder> {
public:
    /// `taps`: the writer's renderers on remote sound, shared by its recorders; none: one of its own.
    static std::shared_ptr<DesktopStreamRecorder> create(std::weak_ptr<engine::WebRtcEngine> bridge,
                                                         MuxMode mode = MuxMode::robust,
                                                         std::shared_ptr<AudioTaps> taps = nullptr);
    ~DesktopStreamRecorder();
    DesktopStreamRecorder(const DesktopStreamRecorder&) = delete;
    DesktopStreamRecorder& operator=(const DesktopStreamRecorder&) = delete;

    /// Abandons any file being written and opens `path`. Blocks the caller while the writer works.
    Result<void> start(StartOptions options);
    /// One picture, timed by when it was captured (monotonic ns); the frames accepted so far.
    Result<std::int64_t> appendPng(QByteArray bytes, std::int64_t capturedAtNs = monotonicNs());
    /// Finishes the file: the frames it holds, or why there is no usable file. Waits at most about
    /// `timeoutSeconds` plus 5 s (the sound's stop); never call it on the writer thread.
    Result<std::int64_t> stopSync(double timeoutSeconds);
    /// Sound is being, or can be, recorded.
    bool audioFlag() const;
    /// The file still waits for its sound's track (none was known at its start, and no picture
    /// has come yet).
    bool awaitsAudioTrack() const { return m_awaitsAudio.load(); }
    /// The sound's track, found later on the main thread; taken only before the first picture.
    void provideAudioTrack(engine::TrackPtr track);
    /// One block of received sound, as the audio tap hands it (also for tests).
    void appendAudio(const engine::AudioBlock& block);

    double fps() const { return m_fps; }
    static std::int64_t monotonicNs();

private:
    enum class Phase { idle, recording, stopping };
    struct Pipeline;
    DesktopStreamRecorder(std::weak_ptr<engine::WebRtcEngine> bridge, MuxMode mode,
                          std::shared_ptr<AudioTaps> taps);

    void cancelLocked();
    Result<void> setupInputsLocked(int width, int height);
    void startAudioTapLocked(bool requiresAudioInput);
    void signalStopWaitersLocked();
    /// The encoder has as many pictures waiting as it may: the next one is dropped (and counted).
    bool encoderBehindLocked();
    void keepSoundUpLocked(std::int64_t pictureNs);
    void pushSilenceLocked(std::int64_t samples);
    void pushAudioLocked(const std::int16_t* samples, std::int64_t count);

    std::weak_ptr<engine::WebRtcEngine> m_bridge;
    const MuxMode m_mode;
    const std::shared_ptr<AudioTaps> m_taps;
    std::unique_ptr<WriterQueue> m_queue;

    // Writer thread only.
    Phase m_phase = Phase::idle;
    std::uint64_t m_generation = 0;  // one per start: a stop ends only the file it began with
    bool m_writer = false;
    std::unique_ptr<Pipeline> m_pipeline;
    bool m_sessionStarted = false;
    std::int64_t m_acceptedFrames = 0;
    std::int64_t m_lastVideoPts = -1;
    std::int64_t m_droppedPictures = 0;
    double m_fps = 8;
    int m_maxHeight = 0;
    QString m_outputPath;
    std::string m_videoTrackId;
    std::string m_peerConnectionId;
    bool m_wantsAudio = false;
    engine::TrackPtr m_audioTrack;
    std::atomic<bool> m_awaitsAudio{false};
    int m_width = 0, m_height = 0;
    std::optional<Result<std::int64_t>> m_lastStopResult;
    std::vector<std::shared_ptr<std::binary_semaphore>> m_stopWaiters;
    std::optional<std::string> m_writerError;

    // Shared with the audio thread and the channel's replies.
    mutable std::mutex m_lock;
    std::shared_ptr<RemoteAudioTap> m_audioTap;
    GstElement* m_audioSrc = nullptr;
    std::int64_t m_baseTime = 0;
    std::int64_t m_acceptedAudio = 0;
    std::int64_t m_audioSamples = 0;
    std::int64_t m_droppedSound = 0;
    bool m_soundStoodIn = false;  // silence stands in for a sound that does not come
};

}  // namespace crivana::recorder
