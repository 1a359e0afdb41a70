#pragma once

#include "engine.h"
#include "models/signaling_message.h"
#include "models/video_quality.h"
#include "platform/result.h"
#include "services/webrtc/candidate_policy.h"

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crivana {

class Completion;

/// One remote station of a session.
struct PeerLink {
    std::string peerId;
    engine::PeerConnectionPtr pc;
    bool connected = false;
    /// Its link was up at least once: "ready" for it again means the other side starts anew.
    bool everConnected = false;
    /// The certificate fingerprint of the remote description: another one is another connection.
    std::string remoteFingerprint;
    bool remoteDescriptionSet = false;
    /// An offer of ours waits for its answer; an answer without one is a late copy of an earlier one.
    bool offerOut = false;
    /// When our last ICE restart went out; none once the link is up.
    std::optional<Millis> restartSentAt;
    /// When our newest offer that starts the connection (no ICE restart) was begun, and when its
    /// answer came; none once the link is up. Until then the connection is on its way, not lost.
    std::optional<Millis> newOfferAt;
    std::optional<Millis> newAnswerAt;
    /// Candidates that came before the remote description, at most `kMaxPendingCandidates`.
    std::vector<engine::IceCandidate> pendingIce;
    bool pendingIceFull = false;
    static constexpr std::size_t kMaxPendingCandidates = 64;
    static constexpr std::size_t kMaxCandidateBytes = 2048;
    /// What of the peer's candidates this station goes on to check.
    CandidateAllowance candidates;
    /// Local candidates gathered while our description is on its way: a peer drops a candidate that
    /// comes before the description it belongs to (browsers do), so they follow it.
    bool holdLocalIce = false;
    std::vector<SignalingMessage> heldLocalIce;
    std::optional<VideoQuality> quality;
};

/// The remote stations of a session, one link each, and on a parent which of them is its baby
/// station. A link's connection is made once: whoever asks while it is being made waits for it.
class PeerTable {
public:
    using Link = std::shared_ptr<PeerLink>;
    /// Makes a connection for a new link.
    using Connect = std::function<QCoro::Task<Result<engine::PeerConnectionPtr>>()>;

    PeerTable();
    ~PeerTable();
    PeerTable(const PeerTable&) = delete;
    PeerTable& operator=(const PeerTable&) = delete;

    const std::vector<Link>& links() const { return m_links; }
    Link find(const std::string& peerId) const;
    bool empty() const { return m_links.empty(); }
    /// Some link is up.
    bool linkUp() const { return connected() > 0; }
    int connected() const;

    /// The link to `peerId` with its connection, made by `connect` unless there is one; `made` is
    /// told of a new link before anyone else sees it.
    QCoro::Task<Result<Link>> ensure(std::string peerId, Connect connect,
                                     std::function<void(const Link&)> made);
    /// Takes the link out of the table; none if there was none.
    Link remove(const std::string& peerId);
    /// Takes every link out.
    std::vector<Link> removeAll() { return std::exchange(m_links, {}); }

    /// Parent: the baby station it follows, as named by the room, else the first link that came up,
    /// else the first link.
    const std::optional<std::string>& babyPeerId() const { return m_babyPeerId; }
    void setBabyPeerId(std::optional<std::string> peerId) { m_babyPeerId = std::move(peerId); }
    std::optional<std::string> resolveBabyPeerId();

private:
    std::vector<Link> m_links;
    std::map<std::string, std::shared_ptr<Completion>> m_creating;
    std::optional<std::string> m_babyPeerId;
};

}  // namespace crivana
