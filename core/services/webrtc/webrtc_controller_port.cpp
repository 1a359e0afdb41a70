// What the session's features see of it, and where its messages go.

#include "services/webrtc/webrtc_controller.h"

namespace crivana {

// Messages leave through tell, which builds them and hands them to send. A parent that names no
// recipient has the baby station's id filled in; a baby station's message without one goes out
// unaddressed, and without a pin nothing is sent and the call still succeeds. The getters return
// null when no track or connection fits, so callers have to check.
QCoro::Task<Result<void>> WebRtcController::tell(PeerSignalType type, std::optional<std::string> toPeerId,
                                                 std::optional<Json> payload) {
    if (role == DeviceRole::parent) {
        if (!toPeerId)
            toPeerId = resolveBabyPeerId();
        SignalingMessage out = message(type, std::move(toPeerId), std::move(payload));
        co_return co_await send(out);
    }
    if (!m_pin)
        co_return Result<void>{};  // no room: nobody to tell
    SignalingMessage out = message(type, std::move(toPeerId), std::move(payload));
    co_return co_await send(out);
}

engine::TrackPtr WebRtcController::camera() const {
    if (!m_localStream || m_localStream->videoTracks().empty())
        return nullptr;
    return m_localStream->videoTracks().front();
}

engine::TrackPtr WebRtcController::microphone() const {
    if (!m_localStream || m_localStream->audioTracks().empty())
        return nullptr;
    return m_localStream->audioTracks().front();
}

engine::PeerConnectionPtr WebRtcController::connectedConnection() const {
    for (const auto& record : m_peers.links())
        if (record->pc && record->connected)
            return record->pc;
    return nullptr;
}

// Unlike connectedConnection, this does not ask whether the link is up.
engine::PeerConnectionPtr WebRtcController::babyConnection() const {
    auto baby = babyPeerId() ? peer(*babyPeerId()) : nullptr;
    return baby ? baby->pc : nullptr;
}

const std::string& WebRtcController::ownPeerId() const {
    return m_signaling->peerId();
}

// A null slot is allowed: dispatch then handles the type in its own switch.
SessionFeature* WebRtcController::featureFor(PeerSignalType type) const {
    return m_features[std::size_t(row(type).feature)];
}

}  // namespace crivana
