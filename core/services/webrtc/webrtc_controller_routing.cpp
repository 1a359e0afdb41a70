// The inbox (one message at a time, in arrival order) and the routing of each message: to the
// feature its row of the message table names, or to the call core's own handling.

#include "services/webrtc/webrtc_controller.h"

#include "platform/completion.h"
#include "platform/logging.h"
#include "services/recovery_timings.h"
#include "services/trust/baby_trust.h"

namespace crivana {

bool WebRtcController::announcedAnew(const std::string& peerId) const {
    // Only the server's own kind counts: a "ready" from the peer it is about, naming nobody else.
    return std::any_of(m_inbox.begin(), m_inbox.end(), [&](const SignalingMessage& waiting) {
        if (waiting.type != PeerSignalType::ready || waiting.fromPeerId != peerId)
            return false;
        const auto named = waiting.payloadText(role == DeviceRole::baby ? "parentPeerId" : "babyPeerId");
        return !named || *named == peerId;
    });
}

QCoro::Task<> WebRtcController::drainSignals() {
    // One message at a time: a hang-up that arrives while that peer's offer is being made is
    // handled after it, so it closes the connection the offer made. A message whose handling
    // hangs (a dead server, a stuck media call) holds the others back for a while only: a cry
    // alert behind it must still get through.
    m_draining = true;
    while (!m_inbox.empty() && !m_disposed) {
        SignalingMessage next = std::move(m_inbox.front());
        m_inbox.pop_front();
        const std::string type(name(next.type));
        auto handled = std::make_shared<Completion>();
        detach(handleThenFinish(std::move(next), handled));
        if (handled->done())
            continue;
        auto limit = m_clock.singleShot(kRecoveryTimings.signalHandlingLimit, [handled, type] {
            if (handled->done())
                return;
            logDebug("Signal handling slow: \"" + type + "\" still running after " +
                     std::to_string(kRecoveryTimings.signalHandlingLimit.count() / 1000) +
                     " s; the next messages go ahead");
            handled->finish();
        });
        co_await handled->wait();
    }
    m_draining = false;
    m_inboxFullTold = false;
}

QCoro::Task<> WebRtcController::handleThenFinish(SignalingMessage message,
                                                 std::shared_ptr<Completion> handled) {
    co_await onSignal(std::move(message));
    handled->finish();
}

QCoro::Task<> WebRtcController::onSignal(SignalingMessage message) {
    if (m_pin && !message.roomId.empty() && message.roomId != *m_pin)
        co_return;
    if (message.fromPeerId && *message.fromPeerId == m_signaling->peerId())
        co_return;
    auto handled = co_await dispatch(message);
    if (!handled && !m_disposed) {
        logDebug("Signal handling failed: " + handled.error().message + "\n    in the handler of \"" +
                 std::string(name(message.type)) + "\"");
        // The links that work carry on (and with them cry alerts): only without one is it an error.
        m_status.set(linkUp() ? MonitorStatus::connected : MonitorStatus::error);
        notify();
    }
}

QCoro::Task<Result<void>> WebRtcController::dispatch(const SignalingMessage& message) {
    const bool baby = role == DeviceRole::baby;
    const std::optional<std::string> from = message.fromPeerId;
    if (!heardFrom(message)) {
        logDebug("Signal ignored: \"" + std::string(name(message.type)) + "\" from " +
                 from.value_or("nobody") +
                 (baby ? ", a parent this station has not admitted"
                       : ", which is not this session's baby station"));
        co_return Result<void>{};
    }
    if (SessionFeature* feature = featureFor(message.type))
        co_return co_await feature->handle(message);
    switch (message.type) {
        case PeerSignalType::ready:
            // The server announces a peer as the sender of its own ready; one that names somebody else
            // was made by another member, to take a working link from the peer it names.
            if (auto named = message.payloadText(baby ? "parentPeerId" : "babyPeerId");
                named && from && *named != *from) {
                logDebug("Signal ignored: a \"ready\" that names another peer than its sender");
                co_return Result<void>{};
            }
            if (baby) {
                auto target = message.payloadText("parentPeerId");
                if (!target)
                    target = from;
                if (target) {
                    const std::string peerId = *target;
                    // Announced again after a link was made: the server admitted the pair anew (either
                    // side came back, perhaps after being dropped while its network was away), and both
                    // sides start a new connection; an ICE restart on the old one could meet nobody.
                    if (auto existing = peer(peerId); existing && existing->everConnected)
                        co_await disposePeer(peerId);
                    // Only a parent it admits gets an offer: at once inside an open window that admits
                    // by itself, else once the parent has introduced itself.
                    if (!m_babyTrust->announced(peerId))
                        co_return Result<void>{};
                    if (auto offered = co_await createAndSendOffer(peerId); !offered)
                        co_return offered;
                    detach(m_babyRecording->tell(peerId));
                }
            } else {
                if (message.fromRole != "baby")
                    co_return Result<void>{};
                m_peers.setBabyPeerId(message.payloadText("babyPeerId"));
                if (!m_peers.babyPeerId())
                    m_peers.setBabyPeerId(from);
                // Announced again: the baby station starts a new connection, as this side does. Until its
                // offer comes this side is connecting, with the usual time-out, not "connected".
                if (auto existing = babyPeerId() ? peer(*babyPeerId()) : nullptr;
                    existing && existing->everConnected) {
                    const std::string babyPeer = *babyPeerId();
                    co_await disposePeer(babyPeer);
                    if (!linkUp()) {
                        m_status.set(MonitorStatus::negotiating);
                        notify();
                        m_supervision->expectConnection(babyPeer, true);
                    }
                }
                if (babyPeerId()) {
                    m_parentTrust->announced(*babyPeerId());
                    babyStationAnnounced();
                }
                detach([](std::shared_ptr<WebRtcController> self) -> QCoro::Task<> {
                    co_await self->sendQualityPreference();
                }(shared_from_this()));
            }
            co_return Result<void>{};
        case PeerSignalType::offer:
            if (baby) {
                // A parent's own offer (talk-back) belongs to the connection it proved.
                if (!m_babyTrust->sameConnection(*from, message.payloadText("sdp").value_or(""))) {
                    logDebug("Signal ignored: an offer from " + *from +
                             " with another certificate than its proof");
                    co_return Result<void>{};
                }
                co_return co_await handleOffer(message);
            }
            if (m_parentTrust->offer(message) != ParentTrust::Verdict::apply)
                co_return Result<void>{};
            co_return co_await handleOffer(message);
        case PeerSignalType::hello:
            if (baby)
                m_babyTrust->hello(message);
            else if (from == babyPeerId() && message.fromRole == "baby")
                m_parentTrust->babyHello(message);
            co_return Result<void>{};
        case PeerSignalType::reveal:
            if (baby)
                m_babyTrust->reveal(message);
            co_return Result<void>{};
        case PeerSignalType::pairing:
            if (!baby)
                m_parentTrust->pairing(message);
            co_return Result<void>{};
        case PeerSignalType::proof:
            if (!baby)
                m_parentTrust->proof(message);
            co_return Result<void>{};
        case PeerSignalType::pairingTry:
            if (!baby)
                m_parentTrust->strangerTry(message);
            co_return Result<void>{};
        case PeerSignalType::answer:
            co_return co_await handleAnswer(message);
        case PeerSignalType::ice:
            co_return co_await handleRemoteIce(message);
        case PeerSignalType::videoQuality:
            if (!baby || !from)
                co_return Result<void>{};
            {
                const VideoQuality asked = videoQualityFromName(message.payloadText("quality"));
                ControlRequestLimiter::Apply apply = [weak = weak_from_this(), peerId = *from, asked] {
                    return [](std::shared_ptr<WebRtcController> self, std::string peerId,
                              VideoQuality asked) -> QCoro::Task<Result<void>> {
                        if (!self || self->m_disposed)
                            co_return Result<void>{};
                        auto record = self->peer(peerId);
                        if (!record) {
                            auto created = co_await self->ensurePeer(peerId);
                            if (!created)
                                co_return created.error();
                            record = *created;
                        }
                        const VideoQuality before = self->effectiveQualityForPeer(*record);
                        record->quality = asked;
                        // In force already: the encoder is not set up again for nothing.
                        if (self->effectiveQualityForPeer(*record) != before)
                            co_await self->applyVideoEncoding(peerId);
                        co_return Result<void>{};
                    }(weak.lock(), peerId, asked);
                };
                co_return co_await m_controls->request(message, ControlKind::videoQuality, std::move(apply));
            }
        case PeerSignalType::hangup:
            if (from) {
                const std::string peerId = *from;
                if (baby) {
                    m_babyTrust->left(peerId);
                    m_controls->forget(peerId);
                }
                co_await disposePeer(peerId);
                if (m_babyRecording)
                    co_await m_babyRecording->left(peerId);
            }
            if (m_peers.empty())
                m_status.set(MonitorStatus::waitingPeer);
            else if (!linkUp() && m_status.status() == MonitorStatus::connected)
                m_status.set(MonitorStatus::negotiating);  // the ones left are still being connected
            notify();
            co_return Result<void>{};
        case PeerSignalType::error:
            m_status.set(MonitorStatus::error);
            notify();
            co_return Result<void>{};
        default:  // a feature's type that this role does not handle, or nobody's
            co_return Result<void>{};
    }
    co_return Result<void>{};
}

}  // namespace crivana
