// Offers, answers and candidates of one connection, with what webrtcbin 1.22 lacks around
// them: an ICE restart inside the running session, a DTLS role kept across re-offers, candidates
// named by their ICE generation.

#include "gst/gst_peer_connection.h"
#include "gst/gst_sender.h"

#include "platform/logging.h"
#include "platform/secure_random.h"

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <QTimer>

#include <algorithm>

namespace crivana::engine::gst {

NiceAgent* niceAgentOf(GstElement* webrtc) {
    GstObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return nullptr;
    NiceAgent* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    gst_object_unref(ice);
    return agent;  // a reference for the caller
}

// ---- Offer and answer ------------------------------------------------------------------------

QCoro::Task<Result<void>> GstPeerConnection::waitForSenderCaps() {
    // webrtcbin drops or refuses an m-line whose sink pad has no caps yet.
    for (int waited = 0; waited < 3000; waited += 20) {
        const bool ready = std::all_of(m_senders.begin(), m_senders.end(), [](const auto& sender) {
            return gst_pad_has_current_caps(sender->m_webrtcPad);
        });
        if (ready)
            co_return Result<void>{};
        Completion<bool> tick;
        QTimer::singleShot(20, m_trafficTimer.get(), [tick] { tick.complete(true); });
        co_await tick;
        if (m_closed)
            co_return Error{"the connection is closed"};
    }
    co_return Error{"a local track produced no media in 3 s"};
}

QCoro::Task<Result<SessionDescription>> GstPeerConnection::describe(const char* action, bool iceRestart) {
    if (m_closed)
        co_return Error{"the connection is closed"};
    if (auto ready = co_await waitForSenderCaps(); !ready)
        co_return ready.error();
    auto done = emitWithPromise(m_webrtc, action, static_cast<GstStructure*>(nullptr));
    PromiseReply reply = co_await done;
    if (!reply.error.empty())
        co_return Error{reply.error};
    const bool offer = std::string_view(action) == "create-offer";
    GstWebRTCSessionDescription* description = nullptr;
    gst_structure_get(reply.reply, offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                      &description, nullptr);
    if (!description)
        co_return Error{std::string("webrtcbin made no ") + (offer ? "offer" : "answer")};
    gchar* text = gst_sdp_message_as_text(description->sdp);
    SessionDescription result{text, offer ? "offer" : "answer"};
    g_free(text);
    gst_webrtc_session_description_free(description);

    // webrtcbin keeps its ICE credentials for ever; an ICE restart (asked for on an offer, or
    // followed in the answer to a restarting peer) gets new ones here.
    // A re-offer must not swap the DTLS roles of the running session; webrtcbin always answers active.
    if (!offer && !m_dtlsRole.empty())
        result.sdp = sdp::withDtlsSetup(result.sdp, m_dtlsRole);
    if ((offer && iceRestart) || (!offer && m_restartPending)) {
        std::lock_guard lock(m_mutex);
        m_pendingUfrag = sdp::newIceUfrag();
        m_pendingPwd = sdp::newIcePwd();
        result.sdp = sdp::withIceCredentials(result.sdp, m_pendingUfrag, m_pendingPwd);
    }
    co_return result;
}

QCoro::Task<Result<SessionDescription>> GstPeerConnection::createOffer(Json constraints) {
    const bool restart = wantsIceRestart(constraints);
    co_return co_await describe("create-offer", restart);
}

QCoro::Task<Result<SessionDescription>> GstPeerConnection::createAnswer(Json) {
    if (m_signalingState != "have-remote-offer")
        co_return Error{"there is no remote offer to answer"};
    co_return co_await describe("create-answer", false);
}

namespace {

Result<GstWebRTCSessionDescription*> toGst(const SessionDescription& description) {
    GstWebRTCSDPType type;
    if (description.type == "offer")
        type = GST_WEBRTC_SDP_TYPE_OFFER;
    else if (description.type == "answer")
        type = GST_WEBRTC_SDP_TYPE_ANSWER;
    else if (description.type == "pranswer")
        type = GST_WEBRTC_SDP_TYPE_PRANSWER;
    else
        return Error{"unknown description type \"" + description.type + "\""};
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new_from_text(description.sdp.c_str(), &message);
    if (!message || gst_sdp_message_medias_len(message) == 0) {
        if (message)
            gst_sdp_message_free(message);
        return Error{"the description has no media"};
    }
    return gst_webrtc_session_description_new(type, message);
}

}  // namespace

QCoro::Task<Result<void>> GstPeerConnection::setLocalDescription(SessionDescription description) {
    if (m_closed)
        co_return Error{"the connection is closed"};
    auto gstDescription = toGst(description);
    if (!gstDescription)
        co_return gstDescription.error();
    auto sections = sdp::parse(description.sdp);
    bool restarted = false;
    {
        std::lock_guard lock(m_mutex);
        // The offerer restarts ICE when it commits to new credentials; the answerer already did at the offer.
        restarted = description.type == "offer" && !m_localSections.empty() && !sections.empty() &&
                    sections[0].iceUfrag != m_localSections[0].iceUfrag;
    }
    if (restarted)
        restartIce();
    auto done = emitWithPromise(m_webrtc, "set-local-description", *gstDescription);
    gst_webrtc_session_description_free(*gstDescription);
    PromiseReply reply = co_await done;
    if (!reply.error.empty())
        co_return Error{reply.error};
    std::vector<std::pair<guint, std::string>> resend;
    {
        std::lock_guard lock(m_mutex);
        const bool newCredentials = !m_localSections.empty() && !sections.empty() &&
                                    sections[0].iceUfrag != m_localSections[0].iceUfrag;
        m_localSections = std::move(sections);
        if (newCredentials)
            resend = m_localCandidates;
        if (description.type == "answer") {
            m_restartPending = false;
            if (!m_localSections.empty() && m_dtlsRole.empty())
                m_dtlsRole = m_localSections[0].setup;
        }
        m_signalingState = description.type == "offer" ? "have-local-offer" : "stable";
    }
    // The restarted peer forgot our candidates; libnice keeps them but does not announce them
    // again. They go out after the caller has sent this description.
    if (!resend.empty())
        postToMain([weak = weak_from_this(), resend] {
            auto pc = weak.lock();
            if (!pc || pc->m_closed)
                return;
            for (const auto& [mline, text] : resend) {
                IceCandidate candidate{text, std::nullopt, int(mline)};
                if (mline < pc->m_localSections.size()) {
                    if (!pc->m_localSections[mline].mid.empty())
                        candidate.sdpMid = pc->m_localSections[mline].mid;
                    candidate.candidate = text + " ufrag " + pc->m_localSections[mline].iceUfrag;
                }
                pc->onIceCandidate.notify(candidate);
            }
        });
    co_return Result<void>{};
}

QCoro::Task<Result<void>> GstPeerConnection::setRemoteDescription(SessionDescription description) {
    if (m_closed)
        co_return Error{"the connection is closed"};
    auto gstDescription = toGst(description);
    if (!gstDescription)
        co_return gstDescription.error();
    auto sections = sdp::parse(description.sdp);
    std::vector<sdp::MediaSection> previous;
    bool restart = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_remoteSections.empty() && !sections.empty()) {
            if (sections[0].fingerprint != m_remoteSections[0].fingerprint)
                qCWarning(lcCrivana) << "The peer's DTLS certificate changed; media needs a new connection";
            restart = description.type == "offer" && sections[0].iceUfrag != m_remoteSections[0].iceUfrag;
        }
        previous = std::exchange(m_remoteSections, sections);
        if (restart)
            m_restartPending = true;
    }
    if (restart)
        restartIce();
    auto done = emitWithPromise(m_webrtc, "set-remote-description", *gstDescription);
    gst_webrtc_session_description_free(*gstDescription);
    PromiseReply reply = co_await done;
    std::lock_guard lock(m_mutex);
    if (!reply.error.empty()) {
        m_remoteSections = std::move(previous);
        co_return Error{reply.error};
    }
    m_signalingState = description.type == "offer" ? "have-remote-offer" : "stable";
    const std::string ufrag = m_remoteSections.empty() ? std::string() : m_remoteSections[0].iceUfrag;
    for (const auto& later : std::exchange(m_laterCandidates, {}))
        if (later.ufrag == ufrag && later.mline < m_remoteSections.size())
            g_signal_emit_by_name(m_webrtc, "add-ice-candidate", later.mline, later.text.c_str());
    if (description.type == "answer" && m_dtlsRole.empty() && !m_remoteSections.empty())
        m_dtlsRole = m_remoteSections[0].setup == "active" ? "passive" : "active";
    co_return Result<void>{};
}

void GstPeerConnection::restartIce() {
    // Same DTLS session, new ICE checks: libnice forgets the remote candidates and checks
    // afresh with the credentials the next descriptions carry.
    if (NiceAgent* agent = niceAgentOf(m_webrtc)) {
        nice_agent_restart(agent);
        g_object_unref(agent);
        qCDebug(lcCrivana) << "ICE restart on" << m_id.c_str();
    }
}

QCoro::Task<Result<void>> GstPeerConnection::addCandidate(IceCandidate candidate) {
    if (m_closed)
        co_return Error{"the connection is closed"};
    if (!candidate.candidate || candidate.candidate->empty())
        co_return Result<void>{};  // end of candidates
    int mline = candidate.sdpMLineIndex.value_or(-1);
    {
        std::lock_guard lock(m_mutex);
        if (m_remoteSections.empty())
            co_return Error{"no remote description"};
        if (mline < 0 && candidate.sdpMid) {
            for (const auto& section : m_remoteSections)
                if (section.mid == *candidate.sdpMid)
                    mline = section.index;
        }
        if (mline < 0 || mline >= int(m_remoteSections.size()))
            co_return Error{"the candidate names no media section of the remote description"};
    }
    const auto parsed = sdp::readCandidate(*candidate.candidate);
    if (!parsed)
        co_return Error{"malformed candidate"};
    {
        // A restarting peer may trickle its new candidates before its offer arrives; they wait
        // for the description of their generation, or the restart would wipe them.
        std::lock_guard lock(m_mutex);
        if (!parsed->ufrag.empty() && parsed->ufrag != m_remoteSections[std::size_t(mline)].iceUfrag) {
            m_laterCandidates.push_back({guint(mline), parsed->text, parsed->ufrag});
            co_return Result<void>{};
        }
    }
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(mline), parsed->text.c_str());
    co_return Result<void>{};
}

}  // namespace crivana::engine::gst
