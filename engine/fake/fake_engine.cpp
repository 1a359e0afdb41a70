/*
 * Stands in for a real engine with everything in memory: operations note their use in public
 * members, then return the error scripted for them or a made-up success. The engine hands out
 * numbered connections and streams and keeps each one it made, so that lookups by id can walk
 * connections, their receivers and their senders. Received tracks and ICE states are injected
 * through receiveTrack and setIceState, which notify listeners before they return. No coroutine
 * here suspends except createPeerConnection, which waits while holdNewConnections is set until
 * releaseConnections resumes it.
 */
#include "fake/fake_engine.h"

#include <algorithm>

// Results are copied out explicitly: QCoro's co_return moves from an lvalue, which would empty
// the scripted member after its first use.

namespace crivana::engine::fake {

// ---- Tracks and streams ----------------------------------------------------------------------

QCoro::Task<Result<void>> FakeTrack::switchCamera() {
    // Checked before the count, so cameraSwitches holds successful switches only, whereas
    // torchCalls and constraintCalls also hold failed attempts.
    if (failSwitchCamera)
        co_return Error(*failSwitchCamera);
    ++cameraSwitches;
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeTrack::setTorch(bool on) {
    torchCalls.push_back(on);
    if (failTorch)
        co_return Error(*failTorch);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeTrack::applyConstraints(int width, int height, int frameRate) {
    constraintCalls.emplace_back(width, height, frameRate);
    if (failConstraints)
        co_return Error(*failConstraints);
    co_return Result<void>{};
}

QCoro::Task<Result<QByteArray>> FakeTrack::captureFrame() {
    if (failCapture)
        co_return Error(*failCapture);
    co_return QByteArray(frame);
}

std::uint64_t FakeTrack::addAudioRenderer(AudioRenderer renderer) {
    // The id is incremented before use and never taken back, so a removed renderer's id is not
    // given to a later one.
    renderers.emplace(++m_lastRenderer, std::move(renderer));
    return m_lastRenderer;
}

void FakeTrack::removeAudioRenderer(std::uint64_t id) {
    renderers.erase(id);
}

// Calls the renderers one after another on the caller's thread; the block's samples need to live
// only until this returns. A renderer must not remove itself from inside the call, as that erases
// the entry the loop stands on.
void FakeTrack::play(const AudioBlock& block) {
    for (auto& [id, renderer] : renderers)
        renderer(block);
}

std::vector<TrackPtr> FakeStream::tracks() const {
    return audioThenVideo(m_tracks);
}

QCoro::Task<Result<void>> FakeSender::setParameters(RtpParameters parameters) {
    if (failSetParameters)
        co_return Error(*failSetParameters);
    // Copied here and moved on the next line; the other order would store emptied parameters. A
    // scripted failure leaves both members as they were.
    current = parameters;
    history.push_back(std::move(parameters));
    co_return Result<void>{};
}

// ---- Peer connection -------------------------------------------------------------------------

namespace {
// A certificate of each connection's own, kept for its life as a real one is: the proofs of the
// stations are over it.
std::string fingerprintLine(const std::string& connectionId) {
    static const char* digits = "0123456789ABCDEF";
    // Starts with its own line break because it is appended straight to the description's text.
    // The bytes of the id are written as hex pairs, so offer and answer of one connection carry
    // the same line and different ids give different ones: "pc-1" becomes 70:63:2D:31.
    std::string line = "\r\na=fingerprint:sha-256 ";
    for (std::size_t i = 0; i < connectionId.size(); ++i) {
        // Unsigned, since a negative char would shift to a negative index into digits.
        const auto byte = static_cast<unsigned char>(connectionId[i]);
        if (i > 0)
            line += ':';
        line += digits[byte >> 4];
        line += digits[byte & 0xF];
    }
    return line;
}
}  // namespace

QCoro::Task<Result<SessionDescription>> FakePeerConnection::createOffer(Json constraints) {
    calls.push_back("createOffer");
    offerConstraints.push_back(constraints);
    if (failCreateOffer)
        co_return Error(*failCreateOffer);
    // For connection "pc-1" with a restart asked for, the first line reads "v=0 fake offer pc-1
    // restart"; without one it ends at the id.
    co_return SessionDescription{
        "v=0 fake offer " + m_id + (wantsIceRestart(constraints) ? " restart" : "") + fingerprintLine(m_id),
        "offer"};
}

QCoro::Task<Result<SessionDescription>> FakePeerConnection::createAnswer(Json constraints) {
    calls.push_back("createAnswer");
    answerConstraints.push_back(constraints);
    if (failCreateAnswer)
        co_return Error(*failCreateAnswer);
    co_return SessionDescription{"v=0 fake answer " + m_id + fingerprintLine(m_id), "answer"};
}

QCoro::Task<Result<void>> FakePeerConnection::setLocalDescription(SessionDescription description) {
    calls.push_back("setLocalDescription:" + description.type);
    if (failSetLocal)
        co_return Error(*failSetLocal);
    localDescription = std::move(description);
    // Runs after the description is stored and before the task completes, so gathering is over by
    // the time an awaiting caller goes on. A scripted failure gathers nothing.
    for (const auto& candidate : gatherOnSetLocal)
        gatherCandidate(candidate);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakePeerConnection::setRemoteDescription(SessionDescription description) {
    calls.push_back("setRemoteDescription:" + description.type);
    if (failSetRemote)
        co_return Error(*failSetRemote);
    remoteDescription = std::move(description);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakePeerConnection::addCandidate(IceCandidate candidate) {
    calls.push_back("addCandidate");
    if (failAddCandidate)
        co_return Error(*failAddCandidate);
    addedCandidates.push_back(std::move(candidate));
    co_return Result<void>{};
}

QCoro::Task<Result<SenderPtr>> FakePeerConnection::addTrack(TrackPtr track, StreamPtr) {
    // The kind is read before the track is moved into the sender. A null track is accepted and
    // noted as "none", which is why findTrack checks a sender's track before using it.
    calls.push_back("addTrack:" + (track ? track->kind() : std::string("none")));
    if (failAddTrack)
        co_return Error(*failAddTrack);
    auto sender = std::make_shared<FakeSender>(std::move(track));
    senders.push_back(sender);
    co_return SenderPtr(sender);
}

QCoro::Task<Result<std::vector<SenderPtr>>> FakePeerConnection::getSenders() {
    if (failGetSenders)
        co_return Error(*failGetSenders);
    co_return std::vector<SenderPtr>(senders.begin(), senders.end());
}

QCoro::Task<Result<std::vector<StatsReport>>> FakePeerConnection::getStats() {
    ++statsReads;
    if (failGetStats)
        co_return Error(*failGetStats);
    co_return std::vector<StatsReport>(stats);
}

QCoro::Task<> FakePeerConnection::close() {
    calls.push_back("close");
    closed = true;
    // Set directly rather than through setIceState, so closing does not notify the state
    // listeners.
    m_state = IceConnectionState::Closed;
    co_return;
}

void FakePeerConnection::setIceState(IceConnectionState state) {
    // Stored before notifying, so a listener runs with the new state already in place.
    m_state = state;
    onIceConnectionState.notify(state);
}

void FakePeerConnection::receiveTrack(TrackPtr track, std::vector<StreamPtr> streams) {
    RtpReceiver receiver{std::move(track), std::move(streams)};
    // Kept before the notification and passed on as the local copy: if a listener brings in
    // another track, the growing list cannot invalidate the reference being delivered.
    m_receivers.push_back(receiver);
    onTrack.notify(receiver);
}

// ---- Engine ----------------------------------------------------------------------------------

namespace {

// Only remembers its stream: the current frame is always a null image, and nothing here notifies
// onFrame.
class FakeRenderer : public VideoRenderer {
public:
    void setStream(StreamPtr stream) override { m_stream = std::move(stream); }
    StreamPtr stream() const override { return m_stream; }
    QImage currentFrame() const override { return {}; }
    void dispose() override { m_stream.reset(); }

private:
    StreamPtr m_stream;
};

}  // namespace

namespace {
// Awaiting this always suspends and leaves the coroutine's handle in the given list; it goes on
// only when someone resumes that handle. The list is held by reference and must outlive the wait.
struct Held {
    std::vector<std::coroutine_handle<>>& held;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { held.push_back(waiter); }
    void await_resume() const noexcept {}
};
}  // namespace

void FakeEngine::releaseConnections() {
    // Cleared first, so connections requested by a resumed caller are not held again.
    holdNewConnections = false;
    // The list is emptied before anything resumes, so a waiter that leads to a new hold adds to a
    // fresh list and not to the one being walked. Waiters resume in the order they asked.
    for (auto waiter : std::exchange(m_held, {}))
        waiter.resume();
}

QCoro::Task<Result<PeerConnectionPtr>> FakeEngine::createPeerConnection(Json configuration) {
    if (holdNewConnections)
        co_await Held{m_held};
    // Read after the wait, so an error scripted while a request is held still applies to it.
    if (failCreatePeerConnection)
        co_return Error(*failCreatePeerConnection);
    // Numbered when made, not when asked for: with two connections in the list the next is "pc-3".
    // Closed ones stay listed, so their numbers are not reused.
    auto pc = std::make_shared<FakePeerConnection>("pc-" + std::to_string(connections.size() + 1),
                                                   std::move(configuration));
    pc->gatherOnSetLocal = gatherOnSetLocal;
    connections.push_back(pc);
    co_return PeerConnectionPtr(pc);
}

QCoro::Task<Result<StreamPtr>> FakeEngine::getUserMedia(Json constraints) {
    mediaRequests.push_back(constraints);
    if (failGetUserMedia)
        co_return Error(*failGetUserMedia);
    // A stream and its tracks share one number, as in "stream-1", "audio-1" and "video-1"; failed
    // requests use none up.
    const auto n = std::to_string(streams.size() + 1);
    auto stream = std::make_shared<FakeStream>("stream-" + n);
    // An object counts as a request just as true does; false or a missing key gives no track. With
    // userMediaWithoutAudio the request still succeeds, but the stream lacks its sound.
    if (!userMediaWithoutAudio && constraints.contains("audio") && constraints["audio"] != false) {
        auto audio = std::make_shared<FakeTrack>("audio-" + n, "audio");
        audio->measuresLevel = capturedLevels;
        stream->addTrack(audio);
    }
    if (constraints.contains("video") && constraints["video"] != false)
        stream->addTrack(std::make_shared<FakeTrack>("video-" + n, "video"));
    streams.push_back(stream);
    co_return StreamPtr(stream);
}

RendererPtr FakeEngine::createVideoRenderer() {
    return std::make_shared<FakeRenderer>();
}

QCoro::Task<Result<void>> FakeEngine::setMicrophoneMuteMode(std::string mode) {
    if (failMuteMode)
        co_return Error(*failMuteMode);
    muteMode = std::move(mode);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeEngine::setMicrophoneMuted(bool muted) {
    if (failMicrophoneMute)
        co_return Error(*failMicrophoneMute);
    microphoneMuted = muted;
    co_return Result<void>{};
}

QCoro::Task<Result<void>> FakeEngine::setTrackMicrophoneMuted(TrackPtr track, bool muted) {
    if (failTrackMute)
        co_return Error(*failTrackMute);
    trackMutes.emplace_back(track->id(), muted);
    // Muting also disables the track itself, unlike setMicrophoneMuted, which only sets a flag.
    // The track must not be null.
    track->setEnabled(!muted);
    co_return Result<void>{};
}

std::vector<PeerConnectionPtr> FakeEngine::openPeerConnections() const {
    std::vector<PeerConnectionPtr> open;
    for (const auto& pc : connections)
        if (!pc->closed)
            open.push_back(pc);
    return open;
}

// Finds the receiver of the video track and returns the first audio track among the streams it
// came with; streams without sound are passed over. Closed connections are searched too, and null
// means no match.
TrackPtr FakeEngine::audioTrackForVideoTrack(const std::string& videoTrackId) const {
    for (const auto& pc : connections)
        for (const auto& receiver : pc->receivers())
            if (receiver.track->id() == videoTrackId)
                for (const auto& stream : receiver.streams)
                    for (const auto& track : stream->audioTracks())
                        return track;
    return {};
}

TrackPtr FakeEngine::findTrack(const std::string& peerConnectionId, const std::string& trackId) const {
    for (const auto& pc : connections) {
        if (pc->id() != peerConnectionId)
            continue;
        // Received tracks are searched before sent ones, so a received track wins where both have
        // the same id.
        for (const auto& receiver : pc->receivers())
            if (receiver.track->id() == trackId)
                return receiver.track;
        for (const auto& sender : pc->senders)
            if (sender->track() && sender->track()->id() == trackId)
                return sender->track();
    }
    return {};
}

}  // namespace crivana::engine::fake
