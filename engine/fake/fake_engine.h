/*
 * Replaces real media with plain values, so that code written against the WebRtcEngine interfaces
 * runs without capture or network. Control comes from two sides: the code under test calls the
 * overridden methods, while a test presets or reads the public fields and drives events with calls
 * such as captureLevel() and gatherCandidate(). FakeEngine holds shared pointers to connections
 * and streams, so those it lists stay readable after the code under test has let go of them. No
 * lock guards the maps and vectors here, so calls that touch them must not overlap between
 * threads.
 */
#pragma once

// A scriptable engine for unit tests: every operation is recorded, every result can be set,
// and the tests fire the callbacks themselves.

#include "engine.h"

#include <atomic>
#include <coroutine>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace crivana::engine::fake {

class FakeTrack : public MediaStreamTrack {
public:
    FakeTrack(std::string id, std::string kind, bool remote = false)
        : m_id(std::move(id)), m_kind(std::move(kind)), m_remote(remote) {}
    std::string id() const override { return m_id; }
    std::string kind() const override { return m_kind; }
    bool remote() const override { return m_remote; }
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    QCoro::Task<Result<void>> switchCamera() override;
    QCoro::Task<Result<void>> setTorch(bool on) override;
    QCoro::Task<Result<void>> applyConstraints(int width, int height, int frameRate) override;
    QCoro::Task<Result<QByteArray>> captureFrame() override;
    std::uint64_t addAudioRenderer(AudioRenderer renderer) override;
    void removeAudioRenderer(std::uint64_t id) override;
    std::uint64_t addLevelListener(std::function<void(double)> listener) override {
        // The answer 0 cannot clash with a real id, because the counter is raised before use and
        // the first id is therefore 1. The listener is dropped here, so switching measuresLevel on
        // later does not bring it back; it has to be added again.
        if (!measuresLevel)
            return 0;  // as an engine that only reports the level in its statistics
        // The id is raised first and then returned unchanged below, so the caller gets the key
        // under which the listener is stored.
        levelListeners.emplace(++m_lastRenderer, std::move(listener));
        return m_lastRenderer;
    }
    void removeLevelListener(std::uint64_t id) override { levelListeners.erase(id); }
    void setVolume(double level) override { volume = level; }
    // Holds the last level exactly as passed to setVolume(), with no clamping: 1.7 stays 1.7 here,
    // while the GStreamer engine's RemoteTrack limits it to 1.0.
    std::atomic<double> volume{1.0};
    /// A captured level, as the engine reports it on the main thread.
    void captureLevel(double level) {
        // Walks a copy of the map, so a listener may add or remove listeners, itself included,
        // without breaking the loop. One that is removed during the round is still called in that
        // round, and one that is added waits for the next level.
        for (const auto& [id, listener] : std::map(levelListeners))
            listener(level);
    }
    // Ordered by id, so listeners hear a level in the order in which they were added.
    std::map<std::uint64_t, std::function<void(double)>> levelListeners;
    bool measuresLevel = false;

    /// Plays a block to every renderer, as the engine's audio thread would.
    void play(const AudioBlock& block);

    std::optional<Error> failSwitchCamera, failTorch, failConstraints, failCapture;
    // Just the eight-byte PNG signature, with no image data behind it: enough for a check of the
    // first bytes, but not for a decoder. The length is given because this constructor then takes
    // exactly that many bytes.
    QByteArray frame = QByteArray("\x89PNG\r\n\x1a\n", 8);
    int cameraSwitches = 0;
    std::vector<bool> torchCalls;
    std::vector<std::tuple<int, int, int>> constraintCalls;
    std::map<std::uint64_t, AudioRenderer> renderers;

private:
    std::string m_id, m_kind;
    bool m_remote;
    bool m_enabled = true;
    std::uint64_t m_lastRenderer = 0;
};

class FakeStream : public MediaStream {
public:
    explicit FakeStream(std::string id) : m_id(std::move(id)) {}
    std::string id() const override { return m_id; }
    std::vector<TrackPtr> tracks() const override;
    // Takes what it is given, null and duplicates included, whereas GstStream::addTrack() skips
    // both.
    void addTrack(TrackPtr track) override { m_tracks.push_back(std::move(track)); }
    // Sets the flag and leaves the tracks in place, so a test can look at them after disposal.
    void dispose() override { disposed = true; }
    bool disposed = false;

private:
    std::string m_id;
    std::vector<TrackPtr> m_tracks;
};

class FakeSender : public RtpSender {
public:
    explicit FakeSender(TrackPtr track) : m_track(std::move(track)) {}
    TrackPtr track() const override { return m_track; }
    // Returns a copy, so a caller that edits it leaves `current` as it was.
    RtpParameters parameters() const override { return current; }
    QCoro::Task<Result<void>> setParameters(RtpParameters parameters) override;

    RtpParameters current;
    std::optional<Error> failSetParameters;
    std::vector<RtpParameters> history;

private:
    TrackPtr m_track;
};

class FakePeerConnection : public PeerConnection {
public:
    // In the initialisers the name inside the parentheses is the parameter, which hides the member
    // of the same name. Any code added to the constructor's body would see the moved-from
    // parameter too, not the stored configuration.
    explicit FakePeerConnection(std::string id, Json configuration)
        : configuration(std::move(configuration)), m_id(std::move(id)) {}
    std::string id() const override { return m_id; }
    IceConnectionState iceConnectionState() const override { return m_state; }
    QCoro::Task<Result<SessionDescription>> createOffer(Json constraints) override;
    QCoro::Task<Result<SessionDescription>> createAnswer(Json constraints) override;
    QCoro::Task<Result<void>> setLocalDescription(SessionDescription description) override;
    QCoro::Task<Result<void>> setRemoteDescription(SessionDescription description) override;
    QCoro::Task<Result<void>> addCandidate(IceCandidate candidate) override;
    QCoro::Task<Result<SenderPtr>> addTrack(TrackPtr track, StreamPtr stream) override;
    QCoro::Task<Result<std::vector<SenderPtr>>> getSenders() override;
    std::vector<RtpReceiver> receivers() const override { return m_receivers; }
    QCoro::Task<Result<std::vector<StatsReport>>> getStats() override;
    QCoro::Task<> close() override;

    // Test side: fire the callbacks.
    void setIceState(IceConnectionState state);
    void gatherCandidate(IceCandidate candidate) { onIceCandidate.notify(candidate); }
    void receiveTrack(TrackPtr track, std::vector<StreamPtr> streams);

    Json configuration;
    std::vector<std::string> calls;  // "createOffer", "setRemoteDescription:offer", ...
    std::vector<Json> offerConstraints, answerConstraints;
    std::optional<SessionDescription> localDescription, remoteDescription;
    std::vector<IceCandidate> addedCandidates;
    /// Gathered as soon as a local description is set, before it returns, as a real stack may.
    std::vector<IceCandidate> gatherOnSetLocal;
    std::vector<std::shared_ptr<FakeSender>> senders;
    std::vector<StatsReport> stats;
    int statsReads = 0;
    std::optional<Error> failCreateOffer, failCreateAnswer, failSetLocal, failSetRemote, failAddCandidate,
        failAddTrack, failGetSenders, failGetStats;
    bool closed = false;

private:
    std::string m_id;
    // What iceConnectionState() reports; a connection starts in New.
    IceConnectionState m_state = IceConnectionState::New;
    std::vector<RtpReceiver> m_receivers;
};

class FakeEngine : public WebRtcEngine {
public:
    QCoro::Task<Result<PeerConnectionPtr>> createPeerConnection(Json configuration) override;
    QCoro::Task<Result<StreamPtr>> getUserMedia(Json constraints) override;
    RendererPtr createVideoRenderer() override;
    QCoro::Task<Result<void>> setMicrophoneMuteMode(std::string mode) override;
    QCoro::Task<Result<void>> setMicrophoneMuted(bool muted) override;
    QCoro::Task<Result<void>> setTrackMicrophoneMuted(TrackPtr track, bool muted) override;
    std::vector<PeerConnectionPtr> openPeerConnections() const override;
    TrackPtr audioTrackForVideoTrack(const std::string& videoTrackId) const override;
    TrackPtr findTrack(const std::string& peerConnectionId, const std::string& trackId) const override;

    std::vector<std::shared_ptr<FakePeerConnection>> connections;
    std::vector<Json> mediaRequests;
    std::vector<IceCandidate> gatherOnSetLocal;  // given to every new connection
    std::vector<std::shared_ptr<FakeStream>> streams;
    std::optional<Error> failCreatePeerConnection, failGetUserMedia, failMuteMode, failMicrophoneMute,
        failTrackMute;
    /// Without a video request, getUserMedia gives audio only; this drops the audio track as well.
    bool userMediaWithoutAudio = false;
    bool capturedLevels = false;  // captured audio tracks report their level as it is captured
    std::optional<std::string> muteMode;
    // Starts empty, so a test can tell "never set" from an explicit false, which a plain bool
    // could not show.
    std::optional<bool> microphoneMuted;
    std::vector<std::pair<std::string, bool>> trackMutes;  // track id, muted
    /// While set, making a connection waits until `releaseConnections()`: a media call that hangs.
    bool holdNewConnections = false;
    void releaseConnections();

private:
    // A coroutine handle does not own its coroutine: erasing one from this list neither resumes
    // nor destroys what waits behind it.
    std::vector<std::coroutine_handle<>> m_held;
};

}  // namespace crivana::engine::fake
