#pragma once

#include "engine.h"
#include "gst/gst_engine.h"
#include "gst/gst_media.h"
#include "gst/gst_negotiation.h"
#include "gst/gst_stats.h"
#include "sdp.h"

#include <QPointer>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QTimer;
struct _NiceAgent;

namespace crivana::engine::gst {

/// webrtcbin's libnice agent, with a reference for the caller; null when it has none.
_NiceAgent* niceAgentOf(GstElement* webrtc);

class ClipRing;
class GstSender;
class PeerLiveness;
struct ReceiveBranch;

/// One webrtcbin in a pipeline of its own; local tracks come in through appsrc, each with its
/// own encoder, and received media is decoded into remote tracks.
class GstPeerConnection : public PeerConnection, public std::enable_shared_from_this<GstPeerConnection> {
public:
    static Result<std::shared_ptr<GstPeerConnection>> create(const EngineOptions& options,
                                                             const Json& configuration,
                                                             GstClockTime baseTime);
    ~GstPeerConnection() override;

    std::string id() const override { return m_id; }
    IceConnectionState iceConnectionState() const override { return m_state; }
    QCoro::Task<Result<SessionDescription>> createOffer(Json constraints) override;
    QCoro::Task<Result<SessionDescription>> createAnswer(Json constraints) override;
    QCoro::Task<Result<void>> setLocalDescription(SessionDescription description) override;
    QCoro::Task<Result<void>> setRemoteDescription(SessionDescription description) override;
    QCoro::Task<Result<void>> addCandidate(IceCandidate candidate) override;
    QCoro::Task<Result<SenderPtr>> addTrack(TrackPtr track, StreamPtr stream) override;
    QCoro::Task<Result<std::vector<SenderPtr>>> getSenders() override;
    std::vector<RtpReceiver> receivers() const override;
    QCoro::Task<Result<std::vector<StatsReport>>> getStats() override;
    QCoro::Task<> close() override;

    bool isClosed() const { return m_closed; }
    /// What it received most recently, kept for clips.
    const std::shared_ptr<ClipRing>& clipRing() const { return m_clipRing; }
    TrackPtr findTrack(const std::string& trackId) const;
    /// The other tracks of the received stream that holds trackId.
    std::vector<TrackPtr> streamSiblings(const std::string& trackId) const;

private:
    GstPeerConnection(EngineOptions options);
    Result<void> build(const Json& configuration, GstClockTime baseTime);
    QCoro::Task<Result<SessionDescription>> describe(const char* action, bool iceRestart);
    QCoro::Task<Result<void>> waitForSenderCaps();
    void restartIce();
    void updateState();
    void checkTraffic();
    StatsContext statsContext() const;

    static void handleIceCandidate(GstElement* webrtc, guint mline, gchar* candidate, gpointer self);
    static void handleIceState(GstElement* webrtc, GParamSpec*, gpointer self);
    static void handlePadAdded(GstElement* webrtc, GstPad* pad, gpointer self);
    static GstBusSyncReply handleBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    void addReceiveBranch(GstPad* pad);

    EngineOptions m_options;
    std::string m_id;
    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
    std::vector<std::shared_ptr<GstSender>> m_senders;

    Negotiation m_negotiation;

    mutable std::mutex m_mutex;  // m_branches: added on a streaming thread
    // Received tracks, created on the streaming thread that announces them.
    std::vector<std::shared_ptr<ReceiveBranch>> m_branches;
    std::map<std::string, StreamPtr> m_remoteStreams;  // main thread
    std::vector<RtpReceiver> m_receivers;              // main thread

    // Connection state: webrtcbin's ICE state, corrected by the time since the peer was last heard.
    std::unique_ptr<PeerLiveness> m_liveness;
    std::shared_ptr<ClipRing> m_clipRing;
    int m_iceState = 0;  // GstWebRTCICEConnectionState
    IceConnectionState m_state = IceConnectionState::New;
    std::unique_ptr<QTimer> m_trafficTimer;
    bool m_closed = false;
};

}  // namespace crivana::engine::gst
