#pragma once

// The descriptions of one connection and what webrtcbin 1.22 lacks around them: an ICE restart
// inside the running session, a DTLS role kept across re-offers, candidates named by their ICE
// generation. No GStreamer here: the connection asks, then does what the answer says.

#include "engine.h"
#include "sdp.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace crivana::engine::gst {

class Negotiation {
public:
    // ---- Our descriptions ----

    /// A description as webrtcbin made it, completed: our DTLS role of the running session in an
    /// answer (webrtcbin always answers active), new ICE credentials when it restarts ICE (an
    /// offer asked to, or the answer to a restarting peer).
    std::string completeDescription(std::string sdp, bool offer, bool iceRestart);

    /// Whether setting this local description restarts ICE: an offer with new credentials.
    bool restartsIceAsOfferer(const std::string& type, const std::vector<sdp::MediaSection>& sections) const;

    /// webrtcbin took our description. Returns the candidates gathered so far when the credentials
    /// changed: the restarted peer forgot them, and libnice does not announce them again.
    std::vector<IceCandidate> localSet(const std::string& type, std::vector<sdp::MediaSection> sections);

    /// A candidate webrtcbin gathered, with its media id and its generation for the peer.
    IceCandidate gathered(unsigned mline, const std::string& text);

    // ---- The peer's descriptions ----

    struct RemoteChange {
        bool restartsIce = false;         // an offer with new credentials
        bool certificateChanged = false;  // the peer's DTLS fingerprint differs
    };
    /// A remote description about to be given to webrtcbin; `remoteRejected()` undoes it.
    RemoteChange remoteProposed(const std::string& type, std::vector<sdp::MediaSection> sections);
    void remoteRejected();
    /// webrtcbin took it. Returns the candidates that waited for this generation: m-line and text.
    std::vector<std::pair<unsigned, std::string>> remoteSet(const std::string& type);

    /// Where a peer's candidate goes: added now at `mline`, or held for the description of its
    /// generation (a restarting peer may trickle before its offer arrives).
    struct Placement {
        bool now = true;
        unsigned mline = 0;
        std::string text;
    };
    Result<Placement> placeRemoteCandidate(const IceCandidate& candidate);

    // ---- Queries (any thread) ----

    std::string signalingState() const;
    /// The offer being answered, or nothing.
    std::vector<sdp::MediaSection> remoteOffer() const;
    /// Track and stream id the peer gave the m-line, empty when unknown.
    std::pair<std::string, std::string> remoteTrack(int mline) const;

private:
    mutable std::mutex m_mutex;  // the receive side asks from a streaming thread
    std::vector<sdp::MediaSection> m_remote, m_previousRemote;
    std::vector<sdp::MediaSection> m_local;
    std::string m_signalingState = "stable";
    bool m_answerRestarts = false;  // the peer's offer restarted ICE; our answer takes new credentials
    bool m_previousAnswerRestarts = false;
    std::string m_dtlsRole;  // ours in the running session, once negotiated
    std::vector<std::pair<unsigned, std::string>> m_gathered;
    struct Held {
        unsigned mline;
        std::string text;
        std::string ufrag;
    };
    std::vector<Held> m_held;
};

}  // namespace crivana::engine::gst
