/*
 * Tracks the local and remote descriptions of one connection and works out from them the signaling
 * state, our DTLS role, ICE restarts and the fate of each candidate. A remote description goes
 * through remoteProposed, then either remoteSet or remoteRejected; a local one goes through
 * completeDescription, then localSet. What one side records steers the other: a restarting remote
 * offer makes the next answer take new credentials, and the first answer fixes the role for later
 * ones. One mutex guards all of this state, and results are returned as copies.
 */
#include "gst/gst_negotiation.h"

namespace crivana::engine::gst {

namespace {

// Only the first section's ufrag is compared. An empty list on either side counts as no change, so
// a first description is never a restart.
bool newCredentials(const std::vector<sdp::MediaSection>& before,
                    const std::vector<sdp::MediaSection>& after) {
    return !before.empty() && !after.empty() && after[0].iceUfrag != before[0].iceUfrag;
}

}  // namespace

std::string Negotiation::completeDescription(std::string sdp, bool offer, bool iceRestart) {
    std::lock_guard lock(m_mutex);
    // The role is still empty for the first answer, which keeps its setup value; localSet then
    // records that value for later answers.
    if (!offer && !m_dtlsRole.empty())
        sdp = sdp::withDtlsSetup(sdp, m_dtlsRole);
    // webrtcbin keeps its ICE credentials for ever.
    if (offer ? iceRestart : m_answerRestarts)
        sdp = sdp::withIceCredentials(sdp, sdp::newIceUfrag(), sdp::newIcePwd());
    return sdp;
}

// Ask before localSet, which overwrites the m_local compared here.
bool Negotiation::restartsIceAsOfferer(const std::string& type,
                                       const std::vector<sdp::MediaSection>& sections) const {
    // The answerer restarted already, when the offer came.
    std::lock_guard lock(m_mutex);
    return type == "offer" && newCredentials(m_local, sections);
}

std::vector<IceCandidate> Negotiation::localSet(const std::string& type,
                                                std::vector<sdp::MediaSection> sections) {
    std::lock_guard lock(m_mutex);
    // Must be computed before the move below replaces the old credentials.
    const bool announceAgain = newCredentials(m_local, sections);
    m_local = std::move(sections);
    if (type == "answer") {
        m_answerRestarts = false;
        if (!m_local.empty() && m_dtlsRole.empty())
            m_dtlsRole = m_local[0].setup;
    }
    m_signalingState = type == "offer" ? "have-local-offer" : "stable";

    std::vector<IceCandidate> again;
    if (announceAgain) {
        for (const auto& [mline, text] : m_gathered) {
            IceCandidate candidate{text, std::nullopt, int(mline)};
            if (mline < m_local.size()) {
                if (!m_local[mline].mid.empty())
                    candidate.sdpMid = m_local[mline].mid;
                candidate.candidate = text + " ufrag " + m_local[mline].iceUfrag;
            }
            again.push_back(std::move(candidate));
        }
    }
    return again;
}

IceCandidate Negotiation::gathered(unsigned mline, const std::string& text) {
    std::lock_guard lock(m_mutex);
    IceCandidate candidate{text, std::nullopt, int(mline)};
    if (mline < m_local.size() && !m_local[mline].mid.empty())
        candidate.sdpMid = m_local[mline].mid;
    // Kept as it came, without the suffix added below, so that localSet can append the ufrag of a
    // later generation.
    if (!text.empty())
        m_gathered.emplace_back(mline, text);
    // Naming the generation lets the peer tell these from the candidates of a restart.
    if (!text.empty() && mline < m_local.size() && text.find(" ufrag ") == std::string::npos)
        candidate.candidate = text + " ufrag " + m_local[mline].iceUfrag;
    return candidate;
}

Negotiation::RemoteChange Negotiation::remoteProposed(const std::string& type,
                                                      std::vector<sdp::MediaSection> sections) {
    std::lock_guard lock(m_mutex);
    RemoteChange change;
    if (!m_remote.empty() && !sections.empty()) {
        change.certificateChanged = sections[0].fingerprint != m_remote[0].fingerprint;
        change.restartsIce = type == "offer" && sections[0].iceUfrag != m_remote[0].iceUfrag;
    }
    // The new sections are current from here on, before webrtcbin has accepted them; the old ones
    // are kept for remoteRejected.
    m_previousRemote = std::exchange(m_remote, std::move(sections));
    m_previousAnswerRestarts = m_answerRestarts;
    if (change.restartsIce)
        m_answerRestarts = true;
    return change;
}

// Goes back one proposal, and only before remoteSet, which clears the saved sections.
void Negotiation::remoteRejected() {
    std::lock_guard lock(m_mutex);
    m_remote = std::move(m_previousRemote);
    m_answerRestarts = m_previousAnswerRestarts;
}

std::vector<std::pair<unsigned, std::string>> Negotiation::remoteSet(const std::string& type) {
    std::lock_guard lock(m_mutex);
    m_previousRemote.clear();
    m_signalingState = type == "offer" ? "have-remote-offer" : "stable";
    // The roles are complementary: an answer with "active" makes us "passive", any other value
    // makes us "active".
    if (type == "answer" && m_dtlsRole.empty() && !m_remote.empty())
        m_dtlsRole = m_remote[0].setup == "active" ? "passive" : "active";
    const std::string ufrag = m_remote.empty() ? std::string() : m_remote[0].iceUfrag;
    std::vector<std::pair<unsigned, std::string>> due;
    // The exchange empties the whole list, so held candidates that don't match this ufrag or its
    // m-lines are dropped, not kept for a later description.
    for (auto& held : std::exchange(m_held, {}))
        if (held.ufrag == ufrag && held.mline < m_remote.size())
            due.emplace_back(held.mline, std::move(held.text));
    return due;
}

Result<Negotiation::Placement> Negotiation::placeRemoteCandidate(const IceCandidate& candidate) {
    std::lock_guard lock(m_mutex);
    if (m_remote.empty())
        return Error{"no remote description"};
    // The index takes precedence; the mid is looked up only when the index is absent or negative.
    int mline = candidate.sdpMLineIndex.value_or(-1);
    if (mline < 0 && candidate.sdpMid) {
        for (const auto& section : m_remote)
            if (section.mid == *candidate.sdpMid)
                mline = section.index;
    }
    if (mline < 0 || mline >= int(m_remote.size()))
        return Error{"the candidate names no media section of the remote description"};
    const auto parsed = sdp::readCandidate(candidate.candidate.value_or(""));
    if (!parsed)
        return Error{"malformed candidate"};
    Placement placement{true, unsigned(mline), parsed->text};
    // With remote ufrag "aa", a candidate marked "bb" is held until remoteSet sees "bb"; one
    // without a ufrag is placed at once.
    if (!parsed->ufrag.empty() && parsed->ufrag != m_remote[std::size_t(mline)].iceUfrag) {
        m_held.push_back({unsigned(mline), parsed->text, parsed->ufrag});
        placement.now = false;
    }
    return placement;
}

std::string Negotiation::signalingState() const {
    std::lock_guard lock(m_mutex);
    return m_signalingState;
}

std::vector<sdp::MediaSection> Negotiation::remoteOffer() const {
    std::lock_guard lock(m_mutex);
    return m_signalingState == "have-remote-offer" ? m_remote : std::vector<sdp::MediaSection>{};
}

std::pair<std::string, std::string> Negotiation::remoteTrack(int mline) const {
    std::lock_guard lock(m_mutex);
    if (mline < 0 || mline >= int(m_remote.size()))
        return {};
    return {m_remote[std::size_t(mline)].trackId, m_remote[std::size_t(mline)].streamId};
}

}  // namespace crivana::engine::gst
