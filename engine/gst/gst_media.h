#pragma once

// Tracks, streams and capture of the GStreamer engine (internal).

#include "engine.h"
#include "gst/gst_engine.h"
#include "gst/gst_frames.h"
#include "gst/gst_support.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;

namespace crivana::engine::gst {

class CaptureSource;
class VideoEncoders;

class GstTrack : public MediaStreamTrack {
public:
    GstTrack(std::string id, std::string kind) : m_id(std::move(id)), m_kind(std::move(kind)) {}
    std::string id() const override { return m_id; }
    std::string kind() const override { return m_kind; }
    bool enabled() const override { return m_enabled; }

    QCoro::Task<Result<void>> switchCamera() override;
    QCoro::Task<Result<void>> setTorch(bool on) override;
    QCoro::Task<Result<void>> applyConstraints(int width, int height, int frameRate) override;
    QCoro::Task<Result<QByteArray>> captureFrame() override;
    std::uint64_t addAudioRenderer(AudioRenderer renderer) override;
    void removeAudioRenderer(std::uint64_t id) override;

    /// Video frames (I420) or sound blocks (S16LE) of the track.
    SampleHub& samples() { return m_samples; }
    /// Renderer calls for every played block (received audio).
    void renderAudio(GstBuffer* buffer, const GstCaps* caps);
    std::uint64_t addLevelListener(std::function<void(double)> listener) override;
    void removeLevelListener(std::uint64_t id) override;
    /// From any thread: the listeners hear it on the main thread.
    void publishLevel(double level);

protected:
    std::string m_id;
    std::string m_kind;
    std::atomic<bool> m_enabled{true};
    SampleHub m_samples;
    std::mutex m_renderersMutex;
    std::uint64_t m_lastRenderer = 0;
    std::vector<std::pair<std::uint64_t, AudioRenderer>> m_renderers;
    struct LevelListeners {
        std::mutex mutex;
        std::uint64_t last = 0;
        std::vector<std::pair<std::uint64_t, std::function<void(double)>>> listeners;
    };
    // Shared with the posted deliveries, which may outlive the track.
    std::shared_ptr<LevelListeners> m_levels = std::make_shared<LevelListeners>();
};

class LocalTrack : public GstTrack {
public:
    LocalTrack(std::string kind, std::shared_ptr<CaptureSource> source);
    ~LocalTrack() override;
    bool remote() const override { return false; }
    void setEnabled(bool enabled) override;
    QCoro::Task<Result<void>> switchCamera() override;
    QCoro::Task<Result<void>> setTorch(bool on) override;
    QCoro::Task<Result<void>> applyConstraints(int width, int height, int frameRate) override;
    const std::shared_ptr<CaptureSource>& source() const { return m_source; }
    /// Main thread: the encoders of this (video) track, shared by the connections that send it.
    VideoEncoders& encoders();

private:
    std::shared_ptr<CaptureSource> m_source;
    std::unique_ptr<VideoEncoders> m_encoders;
};

class RemoteTrack : public GstTrack {
public:
    using GstTrack::GstTrack;
    bool remote() const override { return true; }
    /// Enabled before anyone set its volume, received sound plays at full volume.
    void setEnabled(bool enabled) override;
    void setVolume(double volume) override;
    /// The playback volume of received sound; the renderers hear what comes before it. Silent
    /// until the station says how it plays (a volume, or the track enabled): sound that came before
    /// the station looked at the track would otherwise play whatever the parent chose.
    GstElement* volume = nullptr;  // owned by the connection's pipeline

private:
    std::atomic<double> m_volume{0.0};  // as last set: a renderer may set it for every block
    std::atomic<bool> m_volumeSet{false};
};

class GstStream : public MediaStream {
public:
    GstStream(std::string id, std::shared_ptr<CaptureSource> source = {});
    std::string id() const override { return m_id; }
    std::vector<TrackPtr> tracks() const override;
    void addTrack(TrackPtr track) override;
    void dispose() override;

private:
    std::string m_id;
    std::vector<TrackPtr> m_tracks;
    std::shared_ptr<CaptureSource> m_source;
};

/// One capture pipeline: camera and/or microphone, each feeding a SampleHub of its track.
class CaptureSource : public std::enable_shared_from_this<CaptureSource> {
public:
    struct Request {
        bool audio = false;
        bool video = false;
        int width = 1280;
        int height = 720;
        int frameRate = 24;
        bool front = false;
        GstClockTime baseTime = 0;  // shared by every pipeline of the engine
    };
    static Result<std::shared_ptr<CaptureSource>> open(const EngineOptions& options, const Request& request);
    ~CaptureSource();

    void attach(GstTrack* audio, GstTrack* video);
    void detach(const GstTrack* track);
    void stop();

    void setVideoEnabled(bool enabled) { m_videoEnabled = enabled; }
    void setAudioEnabled(bool enabled);
    void setMicrophoneMuted(bool muted);
    Result<void> switchCamera();
    Result<void> setTorch(bool on);
    Result<void> applyConstraints(int width, int height, int frameRate);
    void setTestSound(const std::string& sound);

    GstClockTime baseTime() const { return m_request.baseTime; }
    /// 0..1, the peak of the last 50 ms of sent sound.
    double audioLevel() const { return m_audioLevel.load(); }
    bool front() const { return m_front; }

private:
    CaptureSource(EngineOptions options, Request request);
    Result<void> build();
    void startCryPattern();
    void updateMute();
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstFlowReturn onVideoSample(GstElement* sink, gpointer self);
    static GstFlowReturn onAudioSample(GstElement* sink, gpointer self);

    EngineOptions m_options;
    Request m_request;
    GstElement* m_pipeline = nullptr;
    GstElement* m_videoSource = nullptr;
    GstElement* m_videoCaps = nullptr;
    GstElement* m_torch = nullptr;
    GstElement* m_audioSource = nullptr;
    GstElement* m_mute = nullptr;
    GstTrack* m_audioTrack = nullptr;
    GstTrack* m_videoTrack = nullptr;
    std::mutex m_trackMutex;
    std::atomic<bool> m_videoEnabled{true};
    bool m_audioEnabled = true;
    bool m_micMuted = false;
    bool m_front = false;
    std::vector<std::string> m_cameras;
    std::atomic<double> m_audioLevel{0.0};
    std::atomic<bool> m_clicks{false};
    GstBuffer* m_blackFrame = nullptr;
    GstCaps* m_blackCaps = nullptr;
    std::unique_ptr<QTimer> m_cryTimer;
};

std::string newTrackId();

}  // namespace crivana::engine::gst
