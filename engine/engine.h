#pragma once

// The WebRTC engine as the stations see it: peer connections, capture, rendering, stats.
// Every callback and every task completion happens on the Qt main thread, except audio
// renderers, which run on the thread that plays the sound.

#include "clip.h"
#include "platform/json.h"
#include "platform/observable.h"
#include "platform/result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crivana::engine {

enum class IceConnectionState { New, Checking, Connected, Completed, Failed, Disconnected, Closed };
std::string_view name(IceConnectionState state);

struct SessionDescription {
    std::string sdp;
    std::string type;  // "offer" or "answer"
};

struct IceCandidate {
    std::optional<std::string> candidate;
    std::optional<std::string> sdpMid;
    std::optional<int> sdpMLineIndex;
};

struct RtpEncoding {
    bool active = true;
    std::optional<int> maxBitrate;
    std::optional<int> maxFramerate;
    std::optional<double> scaleResolutionDownBy;
    std::optional<int> numTemporalLayers;
    std::string priority = "low";
    std::string networkPriority = "low";
};

struct RtpParameters {
    std::vector<RtpEncoding> encodings;
};

struct StatsReport {
    std::string id;
    std::string type;
    Json values;  // W3C member names, e.g. "selected", "audioLevel", "kind"
};

/// One block of played sound: interleaved signed 16-bit samples.
struct AudioBlock {
    const std::int16_t* samples = nullptr;
    int frames = 0;
    int channels = 0;
    int sampleRate = 0;
};
using AudioRenderer = std::function<void(const AudioBlock&)>;

class MediaStreamTrack {
public:
    virtual ~MediaStreamTrack() = default;
    virtual std::string id() const = 0;
    virtual std::string kind() const = 0;  // "audio" or "video"
    virtual bool remote() const = 0;
    virtual bool enabled() const = 0;
    /// A disabled track sends silence or black frames; capture keeps running.
    virtual void setEnabled(bool enabled) = 0;

    // Local video tracks.
    virtual QCoro::Task<Result<void>> switchCamera() = 0;
    virtual QCoro::Task<Result<void>> setTorch(bool on) = 0;
    virtual QCoro::Task<Result<void>> applyConstraints(int width, int height, int frameRate) = 0;

    // Received video tracks: the next decoded frame as PNG bytes.
    virtual QCoro::Task<Result<QByteArray>> captureFrame() = 0;

    // Received audio tracks. Renderers run on the engine's audio thread and must not block; they
    // get the sound as it came, whatever the playback volume.
    virtual std::uint64_t addAudioRenderer(AudioRenderer renderer) = 0;
    virtual void removeAudioRenderer(std::uint64_t id) = 0;
    /// How loud the received sound plays, 0..1; safe from any thread (a renderer may set it).
    virtual void setVolume(double) {}

    // Captured audio tracks: the sound's level (0..1, the peak of each twentieth of a second) as
    // it is captured, on the main thread. 0 where the engine does not measure it.
    virtual std::uint64_t addLevelListener(std::function<void(double level)>) { return 0; }
    virtual void removeLevelListener(std::uint64_t) {}
};
using TrackPtr = std::shared_ptr<MediaStreamTrack>;

class MediaStream {
public:
    virtual ~MediaStream() = default;
    virtual std::string id() const = 0;
    /// Audio tracks first, then video tracks, each in the order they were added.
    virtual std::vector<TrackPtr> tracks() const = 0;
    virtual void addTrack(TrackPtr track) = 0;
    /// Stops capture for a local stream; the stream is unusable afterwards.
    virtual void dispose() = 0;

    std::vector<TrackPtr> audioTracks() const;
    std::vector<TrackPtr> videoTracks() const;

protected:
    /// The order of tracks(): audio first, then video, each in the order given.
    static std::vector<TrackPtr> audioThenVideo(const std::vector<TrackPtr>& tracks);
};
using StreamPtr = std::shared_ptr<MediaStream>;

class RtpSender {
public:
    virtual ~RtpSender() = default;
    virtual TrackPtr track() const = 0;
    virtual RtpParameters parameters() const = 0;
    virtual QCoro::Task<Result<void>> setParameters(RtpParameters parameters) = 0;
};
using SenderPtr = std::shared_ptr<RtpSender>;

struct RtpReceiver {
    TrackPtr track;
    std::vector<StreamPtr> streams;
};

class PeerConnection {
public:
    virtual ~PeerConnection() = default;
    virtual std::string id() const = 0;

    Listeners<const IceCandidate&> onIceCandidate;
    Listeners<IceConnectionState> onIceConnectionState;
    Listeners<const RtpReceiver&> onTrack;

    virtual IceConnectionState iceConnectionState() const = 0;

    /// constraints: {"mandatory": {"IceRestart": true, ...}, "optional": [...]}
    virtual QCoro::Task<Result<SessionDescription>> createOffer(Json constraints) = 0;
    virtual QCoro::Task<Result<SessionDescription>> createAnswer(Json constraints) = 0;
    virtual QCoro::Task<Result<void>> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<Result<void>> setRemoteDescription(SessionDescription description) = 0;
    virtual QCoro::Task<Result<void>> addCandidate(IceCandidate candidate) = 0;
    virtual QCoro::Task<Result<SenderPtr>> addTrack(TrackPtr track, StreamPtr stream) = 0;
    virtual QCoro::Task<Result<std::vector<SenderPtr>>> getSenders() = 0;
    virtual std::vector<RtpReceiver> receivers() const = 0;
    virtual QCoro::Task<Result<std::vector<StatsReport>>> getStats() = 0;
    virtual QCoro::Task<> close() = 0;
};
using PeerConnectionPtr = std::shared_ptr<PeerConnection>;

/// Shows one stream's video, or nothing. The latest frame is kept for the view.
class VideoRenderer {
public:
    virtual ~VideoRenderer() = default;
    virtual void setStream(StreamPtr stream) = 0;
    virtual StreamPtr stream() const = 0;
    /// The latest frame, converted on request; null when none has come.
    virtual QImage currentFrame() const = 0;
    virtual void dispose() = 0;
    /// A paused renderer keeps its stream and its last frame but takes no new ones (nothing shows
    /// them), so that the engine may stop decoding the picture.
    virtual void setPaused(bool paused) { m_paused = paused; }
    bool paused() const { return m_paused; }
    /// Called on the main thread when a new frame is ready to be drawn.
    Listeners<> onFrame;

protected:
    bool m_paused = false;
};
using RendererPtr = std::shared_ptr<VideoRenderer>;

class WebRtcEngine {
public:
    virtual ~WebRtcEngine() = default;

    /// configuration: {"iceServers": [...], "iceTransportPolicy": ..., ...}
    virtual QCoro::Task<Result<PeerConnectionPtr>> createPeerConnection(Json configuration) = 0;
    /// constraints: {"audio": {...} | bool, "video": {...} | false}
    virtual QCoro::Task<Result<StreamPtr>> getUserMedia(Json constraints) = 0;
    virtual RendererPtr createVideoRenderer() = 0;

    // Microphone muting; with "inputMixer" the capture keeps running while muted.
    virtual QCoro::Task<Result<void>> setMicrophoneMuteMode(std::string mode) = 0;
    virtual QCoro::Task<Result<void>> setMicrophoneMuted(bool muted) = 0;
    virtual QCoro::Task<Result<void>> setTrackMicrophoneMuted(TrackPtr track, bool muted) = 0;

    // The host's native bridge.
    virtual std::vector<PeerConnectionPtr> openPeerConnections() const = 0;
    virtual TrackPtr audioTrackForVideoTrack(const std::string& videoTrackId) const = 0;
    virtual TrackPtr findTrack(const std::string& peerConnectionId, const std::string& trackId) const = 0;

    /// Received connections keep about this much of their newest picture and sound as it came, for
    /// clips; zero keeps nothing.
    virtual void keepRecent(std::chrono::milliseconds) {}
    virtual Result<ClipPtr> startClip(const ClipRequest&) { return Error{"this engine makes no clips"}; }
};

/// The ICE restart flag of offer constraints, in any of the accepted spellings.
bool wantsIceRestart(const Json& constraints);

}  // namespace crivana::engine
