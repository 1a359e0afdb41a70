// Offers, answers and the trickling of candidates. Arguments of awaited calls are named values:
// g++ 12 destroys braced temporaries inside a co_await expression twice.

#include "platform/logging.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/ice_config.h"
#include "services/webrtc/webrtc_controller.h"

namespace crivana {

namespace {
Result<engine::SessionDescription> descriptionFrom(const SignalingMessage& message) {
    if (!message.payload)
        return Error{"the " + std::string(name(message.type)) + " has no payload"};
    engine::SessionDescription description;
    description.sdp = message.payloadText("sdp").value_or("");
    description.type = message.payloadText("type").value_or("");
    return description;
}

// The certificate's fingerprint, which stays with a connection for its whole life.
std::string fingerprintOf(const std::string& sdp) {
    const auto at = sdp.find("a=fingerprint:");
    if (at == std::string::npos)
        return {};
    const auto end = sdp.find_first_of("\r\n", at);
    return sdp.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

Json descriptionPayload(const engine::SessionDescription& description) {
    return Json{{"sdp", description.sdp}, {"type", description.type}};
}
}  // namespace

QCoro::Task<Result<void>> WebRtcController::ensureLocalMedia() {
    if (m_localStream)
        co_return Result<void>{};
    const Json constraints = IceConfig::mediaConstraintsBaby(m_services.settings->videoQuality());
    auto stream = co_await m_services.engine->getUserMedia(constraints);
    if (!stream)
        co_return stream.error();
    if (!m_localStream) {
        m_localStream = *stream;
        if (m_cryDetection)
            m_cryDetection->watchMicrophone();
    }
    co_return Result<void>{};
}

QCoro::Task<Result<void>> WebRtcController::addLocalTracks(std::shared_ptr<PeerLink> record) {
    auto senders = co_await record->pc->getSenders();
    if (!senders)
        co_return senders.error();
    if (!senders->empty() || !m_localStream)
        co_return Result<void>{};
    for (const auto& track : m_localStream->tracks()) {
        auto added = co_await record->pc->addTrack(track, m_localStream);
        if (!added)
            co_return added.error();
    }
    co_return Result<void>{};
}

QCoro::Task<Result<void>> WebRtcController::createAndSendOffer(std::string peerId,
                                                               std::shared_ptr<PeerLink> restartOf) {
    // A restart belongs to the connection that was lost: one made anew since has an offer of its own,
    // and so will one whose parent was announced anew. (The parent starts over on that announcement:
    // an offer of the old connection that crossed it would fail the parent's new proof.)
    const auto replaced = [&] { return restartOf && (peer(peerId) != restartOf || announcedAnew(peerId)); };
    if (replaced())
        co_return Result<void>{};
    m_status.set(MonitorStatus::negotiating);
    notify();
    if (auto media = co_await ensureLocalMedia(); !media)
        co_return media;
    if (replaced())
        co_return Result<void>{};
    m_localRenderer->setStream(m_localStream);
    std::shared_ptr<PeerLink> record = restartOf;
    if (!record) {
        auto made = co_await ensurePeer(peerId);
        if (!made)
            co_return made.error();
        record = *made;
    }
    record->newAnswerAt.reset();
    if (restartOf)
        record->newOfferAt.reset();
    else
        record->newOfferAt = m_clock.elapsed();
    auto offered = co_await offerOn(record, restartOf != nullptr);
    if (!offered && !restartOf)
        record->newOfferAt.reset();  // none is on its way
    co_return offered;
}

QCoro::Task<Result<void>> WebRtcController::offerOn(std::shared_ptr<PeerLink> record, bool iceRestart) {
    const std::string peerId = record->peerId;
    m_supervision->expectConnection(peerId);
    if (auto added = co_await addLocalTracks(record); !added)
        co_return added;
    co_await applyVideoEncoding(peerId);
    const Json constraints = IceConfig::peerConstraints(iceRestart);
    auto offer = co_await record->pc->createOffer(constraints);
    if (!offer)
        co_return offer.error();
    if (iceRestart)
        record->restartSentAt = m_clock.elapsed();
    co_return co_await publishDescription(record, *offer, PeerSignalType::offer, peerId);
}

QCoro::Task<Result<void>> WebRtcController::handleOffer(SignalingMessage message) {
    if (!message.fromPeerId)
        co_return Result<void>{};
    const std::string peerId = *message.fromPeerId;
    auto description = descriptionFrom(message);
    if (!description)
        co_return description.error();
    m_lastOfferAt = m_clock.elapsed();
    const std::string fingerprint = fingerprintOf(description->sdp);
    auto existing = peer(peerId);
    // An offer with another certificate comes from a new connection of the other side: the old one
    // here cannot carry it (its secure channel belongs to the old one).
    if (existing && !existing->remoteFingerprint.empty() && !fingerprint.empty() &&
        existing->remoteFingerprint != fingerprint) {
        co_await disposePeer(peerId);
        existing = nullptr;
    }
    const bool wasConnected = existing && existing->connected;
    if (!wasConnected) {
        m_status.set(MonitorStatus::negotiating);
        notify();
    }
    auto record = co_await ensurePeer(peerId);
    if (!record)
        co_return record.error();
    if (!wasConnected)
        m_supervision->expectConnection(peerId);
    checkCandidatesIn(**record, *description);
    if (auto applied = co_await (*record)->pc->setRemoteDescription(*description); !applied)
        co_return applied;
    (*record)->remoteDescriptionSet = true;
    (*record)->remoteFingerprint = fingerprint;
    co_await flushPendingIce(*record);
    if (role == DeviceRole::baby && m_localStream) {
        if (auto added = co_await addLocalTracks(*record); !added)
            co_return added;
        co_await applyVideoEncoding(peerId);
    }
    if (role == DeviceRole::parent && m_services.talkBack) {
        auto pc = (*record)->pc;
        co_await m_talkBack->attach(pc);
    }
    const Json constraints = IceConfig::peerConstraints();
    auto answer = co_await (*record)->pc->createAnswer(constraints);
    if (!answer)
        co_return answer.error();
    co_return co_await publishDescription(*record, *answer, PeerSignalType::answer, peerId);
}

QCoro::Task<Result<void>> WebRtcController::handleAnswer(SignalingMessage message) {
    if (!message.fromPeerId)
        co_return Result<void>{};
    const std::string peerId = *message.fromPeerId;
    auto record = peer(peerId);
    if (!record && role == DeviceRole::baby)
        co_return Result<void>{};  // no offer of ours went to it
    if (!record) {
        auto created = co_await ensurePeer(peerId);
        if (!created)
            co_return created.error();
        record = *created;
    }
    auto description = descriptionFrom(message);
    if (!description)
        co_return description.error();
    // Two offers out (the other side came back twice before the first got through) bring two
    // answers; the first one settled the connection.
    if (!record->offerOut) {
        logDebug("Signal ignored: an answer from " + peerId + " with no offer of ours waiting for it");
        co_return Result<void>{};
    }
    if (role == DeviceRole::baby) {
        if (auto proven = m_babyTrust->checkAnswer(message); !proven) {
            logDebug("Signal refused: an answer from " + peerId + ": " + proven.error().message);
            co_return Result<void>{};
        }
    } else if (!m_parentTrust->sameConnection(description->sdp)) {
        logDebug("Signal ignored: an answer from " + peerId + " with another certificate than its proof");
        co_return Result<void>{};
    }
    checkCandidatesIn(*record, *description);
    if (auto applied = co_await record->pc->setRemoteDescription(*description); !applied)
        co_return applied;
    record->offerOut = false;
    record->remoteDescriptionSet = true;
    if (record->newOfferAt)
        record->newAnswerAt = m_clock.elapsed();
    co_await flushPendingIce(record);
    co_return Result<void>{};
}

QCoro::Task<Result<void>> WebRtcController::handleRemoteIce(SignalingMessage message) {
    if (!message.fromPeerId)
        co_return Result<void>{};
    const std::string peerId = *message.fromPeerId;
    // A baby station makes a connection only for a parent it offered to.
    if (role == DeviceRole::baby && !peer(peerId))
        co_return Result<void>{};
    auto record = co_await ensurePeer(peerId);
    if (!record)
        co_return record.error();
    if (!message.payload)
        co_return Error{"the ice has no payload"};
    engine::IceCandidate candidate;
    candidate.candidate = message.payloadText("candidate");
    candidate.sdpMid = message.payloadText("sdpMid");
    if (const Json* index = message.payloadValue("sdpMLineIndex"); index && index->is_number_integer())
        candidate.sdpMLineIndex = index->get<int>();
    // A peer decides how many candidates it sends and how long each is: what waits for its
    // description is bounded, and a candidate no network would need is never used.
    if (candidate.candidate && candidate.candidate->size() > PeerLink::kMaxCandidateBytes) {
        logDebug("ICE remote[" + peerId + "]: a candidate of " + std::to_string(candidate.candidate->size()) +
                 " bytes dropped");
        co_return Result<void>{};
    }
    if (!(*record)->remoteDescriptionSet || !(*record)->pc) {
        if ((*record)->pendingIce.size() >= PeerLink::kMaxPendingCandidates) {
            if (!std::exchange((*record)->pendingIceFull, true))
                logDebug("ICE remote[" + peerId + "]: " + std::to_string(PeerLink::kMaxPendingCandidates) +
                         " candidates wait for the description already; the rest are dropped");
            co_return Result<void>{};
        }
        (*record)->pendingIce.push_back(candidate);
        logDebug("ICE remote[" + peerId + "]: buffered (" + std::to_string((*record)->pendingIce.size()) +
                 ")");
        co_return Result<void>{};
    }
    if (refusal(**record, candidate))
        co_return Result<void>{};
    logDebug("ICE remote[" + peerId + "]: " + candidate.candidate.value_or("null"));
    if (auto added = co_await (*record)->pc->addCandidate(candidate); !added)
        logDebug("ICE addCandidate failed: " + added.error().message);
    co_return Result<void>{};
}

QCoro::Task<> WebRtcController::flushPendingIce(std::shared_ptr<PeerLink> record) {
    if (!record->pc || !record->remoteDescriptionSet)
        co_return;
    const auto pending = std::exchange(record->pendingIce, {});
    for (const auto& candidate : pending) {
        if (refusal(*record, candidate))
            continue;
        if (auto added = co_await record->pc->addCandidate(candidate); !added)
            logDebug("ICE flush failed: " + added.error().message);
    }
}

QCoro::Task<Result<void>> WebRtcController::publishDescription(std::shared_ptr<PeerLink> record,
                                                               engine::SessionDescription description,
                                                               PeerSignalType type, std::string toPeerId) {
    record->holdLocalIce = true;
    Result<void> sent = co_await record->pc->setLocalDescription(description);
    if (sent) {
        if (type == PeerSignalType::offer)
            record->offerOut = true;
        Json payload = descriptionPayload(description);
        // Each side proves its key on the certificate of the description it sends.
        Json auth;
        if (role == DeviceRole::baby && type == PeerSignalType::offer)
            auth = m_babyTrust->offerAuth(toPeerId, description.sdp);
        else if (role == DeviceRole::parent && type == PeerSignalType::answer)
            auth = m_parentTrust->answerAuth(description.sdp);
        if (!auth.is_null())
            payload["auth"] = std::move(auth);
        SignalingMessage out = message(type, toPeerId, std::move(payload));
        sent = co_await send(out);
        // An offer that did not go out has no answer coming.
        if (!sent && type == PeerSignalType::offer)
            record->offerOut = false;
    }
    record->holdLocalIce = false;
    for (auto& held : std::exchange(record->heldLocalIce, {}))
        sendCandidate(std::move(held));
    co_return sent;
}

std::optional<std::string> WebRtcController::refusal(PeerLink& record,
                                                     const engine::IceCandidate& candidate) {
    // The end of candidates.
    if (!candidate.candidate || candidate.candidate->empty())
        return std::nullopt;
    auto refused = record.candidates.admit(*candidate.candidate, localNetworks(), m_clock.elapsed());
    // One line per description: a flood of them is not a flood of lines.
    if (refused && record.candidates.firstRefusal())
        logDebug("ICE remote[" + record.peerId + "]: a candidate not used (" + *refused +
                 "); any more of this description are left out without a word");
    return refused;
}

void WebRtcController::checkCandidatesIn(PeerLink& record, engine::SessionDescription& description) {
    record.candidates.newDescription();
    int dropped = 0;
    description.sdp =
        record.candidates.admitInDescription(description.sdp, localNetworks(), m_clock.elapsed(), &dropped);
    if (dropped > 0)
        logDebug("ICE remote[" + record.peerId + "]: " + std::to_string(dropped) +
                 " candidates of the description not used");
}

const LocalNetworks& WebRtcController::localNetworks() {
    // Interfaces come and go (a laptop changes networks); a few seconds old is recent enough.
    const Millis now = m_clock.elapsed();
    if (!m_localNetworksAt || now - *m_localNetworksAt >= Millis(5000)) {
        m_localNetworks =
            m_services.localNetworks ? m_services.localNetworks() : LocalNetworks::ofThisMachine();
        m_localNetworksAt = now;
    }
    return m_localNetworks;
}

void WebRtcController::onLocalCandidate(const std::string& peerId, const engine::IceCandidate& candidate) {
    if (m_disposed || !candidate.candidate || candidate.candidate->empty())
        return;
    logDebug("ICE local[" + peerId + "]: " + *candidate.candidate);
    Json payload{{"candidate", *candidate.candidate},
                 {"sdpMid", candidate.sdpMid ? Json(*candidate.sdpMid) : Json()},
                 {"sdpMLineIndex", candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json()}};
    SignalingMessage out = message(PeerSignalType::ice, peerId, std::move(payload));
    if (auto record = peer(peerId); record && record->holdLocalIce) {
        record->heldLocalIce.push_back(std::move(out));
        return;
    }
    sendCandidate(std::move(out));
}

void WebRtcController::sendCandidate(SignalingMessage out) {
    detach([](std::shared_ptr<WebRtcController> self, SignalingMessage out) -> QCoro::Task<> {
        // A candidate that does not arrive can leave the only working path unknown: one more try.
        auto sent = co_await self->send(out);
        if (!sent && !self->m_disposed) {
            logDebug("ICE candidate send failed, trying again: " + sent.error().message);
            co_await self->m_clock.sleep(Millis(1000));
            if (!self->m_disposed && self->peer(out.toPeerId.value_or("")))
                sent = co_await self->send(out);
            if (!sent)
                logDebug("ICE candidate not delivered: " + sent.error().message);
        }
    }(shared_from_this(), std::move(out)));
}

}  // namespace crivana
