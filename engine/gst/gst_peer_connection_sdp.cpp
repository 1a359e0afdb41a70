// Offers, answers and candidates of one connection, given to webrtcbin as the negotiation
// state says.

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
    for (int waited = 0; waited < 3000; waited += 5) {
        const bool ready = std::all_of(m_senders.begin(), m_senders.end(), [](const auto& sender) {
            return gst_pad_has_current_caps(sender->m_webrtcPad);
        });
        if (ready)
            co_return Result<void>{};
        Completion<bool> tick;
        QTimer::singleShot(5, m_trafficTimer.get(), [tick] { tick.complete(true); });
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

    result.sdp = m_negotiation.completeDescription(std::move(result.sdp), offer, iceRestart);
    co_return result;
}

QCoro::Task<Result<SessionDescription>> GstPeerConnection::createOffer(Json constraints) {
    const bool restart = wantsIceRestart(constraints);
    co_return co_await describe("create-offer", restart);
}

QCoro::Task<Result<SessionDescription>> GstPeerConnection::createAnswer(Json) {
    if (m_negotiation.signalingState() != "have-remote-offer")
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
    if (m_negotiation.restartsIceAsOfferer(description.type, sections))
        restartIce();
    auto done = emitWithPromise(m_webrtc, "set-local-description", *gstDescription);
    gst_webrtc_session_description_free(*gstDescription);
    PromiseReply reply = co_await done;
    if (!reply.error.empty())
        co_return Error{reply.error};
    // Announced again after the caller has sent this description.
    auto again = m_negotiation.localSet(description.type, std::move(sections));
    if (!again.empty())
        postToMain([weak = weak_from_this(), again] {
            auto pc = weak.lock();
            if (!pc || pc->m_closed)
                return;
            for (const auto& candidate : again)
                pc->onIceCandidate.notify(candidate);
        });
    co_return Result<void>{};
}

QCoro::Task<Result<void>> GstPeerConnection::setRemoteDescription(SessionDescription description) {
    if (m_closed)
        co_return Error{"the connection is closed"};
    auto gstDescription = toGst(description);
    if (!gstDescription)
        co_return gstDescription.error();
    const auto change = m_negotiation.remoteProposed(description.type, sdp::parse(description.sdp));
    if (change.certificateChanged)
        qCWarning(lcCrivana) << "The peer's DTLS certificate changed; media needs a new connection";
    if (change.restartsIce)
        restartIce();
    auto done = emitWithPromise(m_webrtc, "set-remote-description", *gstDescription);
    gst_webrtc_session_description_free(*gstDescription);
    PromiseReply reply = co_await done;
    if (!reply.error.empty()) {
        m_negotiation.remoteRejected();
        co_return Error{reply.error};
    }
    for (const auto& [mline, text] : m_negotiation.remoteSet(description.type))
        g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(mline), text.c_str());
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
    auto placement = m_negotiation.placeRemoteCandidate(candidate);
    if (!placement)
        co_return placement.error();
    if (placement->now)
        g_signal_emit_by_name(m_webrtc, "add-ice-candidate", placement->mline, placement->text.c_str());
    co_return Result<void>{};
}

}  // namespace crivana::engine::gst
