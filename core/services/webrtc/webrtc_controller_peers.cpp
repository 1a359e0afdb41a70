// The links to the other stations: how each connection's state and tracks reach the session,
// and how links end.

#include "platform/logging.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/webrtc/reconnection_manager.h"
#include "services/webrtc/webrtc_controller.h"

namespace crivana {

void WebRtcController::onIceState(const std::string& peerId, engine::IceConnectionState state) {
    if (m_disposed)
        return;
    logDebug("ICE[" + peerId + "]: " + std::string(engine::name(state)));
    auto record = peer(peerId);
    using engine::IceConnectionState;
    switch (state) {
        case IceConnectionState::Connected:
        case IceConnectionState::Completed: {
            m_supervision->linked();
            m_linkLostAt.reset();
            const bool newLink = record && !record->connected;
            if (record) {
                record->connected = true;
                record->everConnected = true;
                record->restartSentAt.reset();
                record->newOfferAt.reset();
                record->newAnswerAt.reset();
            }
            // A parent's alert belongs to the link it came on; a link made anew starts clear.
            if (role == DeviceRole::parent && m_status.status() != MonitorStatus::connected)
                m_cries->clear();
            m_status.set(MonitorStatus::connected);
            m_watch->linked();
            // A parent that (re)joins in the middle of a cry hears of it, and one that comes back
            // of the cry it missed.
            if (role == DeviceRole::baby && newLink) {
                const auto down = m_parentDownSince.find(peerId);
                m_cries->relinked(
                    peerId, down == m_parentDownSince.end() ? std::nullopt : std::optional(down->second));
                if (down != m_parentDownSince.end())
                    m_parentDownSince.erase(down);
            }
            if (record && record->pc)
                m_path->linked(record->pc);
            if (role == DeviceRole::baby)
                m_babyTrust->linked(peerId, true);
            if (role == DeviceRole::baby)
                detach(applyVideoEncoding(peerId));
            else
                detach([](std::shared_ptr<WebRtcController> self) -> QCoro::Task<> {
                    co_await self->sendQualityPreference();
                }(shared_from_this()));
            notify();
            break;
        }
        case IceConnectionState::Failed:
            // A recording goes on: it finishes its file and waits for the picture to come back.
            if (role == DeviceRole::parent)
                m_parentLocalRecording->sourceChanged();
            m_supervision->cancelDebounce();
            if (record)
                linkLost(*record);
            statusFromLinks();
            m_supervision->reconnect(std::string(engine::name(state)));
            break;
        case IceConnectionState::Disconnected:
            if (role == DeviceRole::parent)
                m_parentLocalRecording->sourceChanged();
            if (record)
                linkLost(*record);
            m_supervision->silent(peerId, std::string(engine::name(state)));
            break;
        case IceConnectionState::Checking:
            m_supervision->expectConnection(peerId);
            break;
        default:
            break;
    }
}

void WebRtcController::linkLost(PeerLink& record) {
    if (record.connected && record.everConnected && !m_linkLostAt)
        m_linkLostAt = m_clock.elapsed();
    if (record.connected && role == DeviceRole::baby) {
        // Parents that never come back leave an entry each: a few dozen at most are kept.
        if (m_parentDownSince.size() >= 64)
            m_parentDownSince.clear();
        m_parentDownSince.emplace(record.peerId, m_clock.now().toMSecsSinceEpoch());
    }
    record.connected = false;
}

void WebRtcController::onTrack(const engine::RtpReceiver& receiver) {
    if (m_disposed || receiver.streams.empty())
        return;
    const engine::StreamPtr stream = receiver.streams.front();
    if (role == DeviceRole::parent) {
        if (!stream->videoTracks().empty()) {
            m_remoteRenderer->setStream(stream);
            m_parentLocalRecording->sourceChanged();  // a recording goes on with the new track
        }
        m_sound->watch(stream);
    } else {
        // Talk-back: every parent's voice plays through the one stream the renderer shows.
        const auto audio = stream->audioTracks();
        for (const auto& track : audio)
            track->setEnabled(true);
        // Its level tells the station's screen that a parent talks: a muted microphone sends silence.
        m_sound->watch(stream);
        if (!audio.empty()) {
            if (!m_remoteRenderer->stream()) {
                m_remoteRenderer->setStream(stream);
            } else if (m_remoteRenderer->stream() != stream) {
                auto shown = m_remoteRenderer->stream();
                for (const auto& track : audio) {
                    const auto tracks = shown->tracks();
                    if (std::none_of(tracks.begin(), tracks.end(),
                                     [&](const auto& existing) { return existing->id() == track->id(); }))
                        shown->addTrack(track);
                }
            }
        }
        if (!stream->videoTracks().empty() && !m_remoteRenderer->stream())
            m_remoteRenderer->setStream(stream);
    }
    notifyRecording();
}

QCoro::Task<> WebRtcController::disposePeer(std::string peerId) {
    auto record = m_peers.remove(peerId);
    if (!record)
        co_return;
    if (role == DeviceRole::baby && !m_disposed)
        m_babyTrust->linked(peerId, false);
    if (record->connected)
        linkLost(*record);
    record->pendingIce.clear();
    record->remoteDescriptionSet = false;
    if (record->pc)
        co_await record->pc->close();
}

QCoro::Task<> WebRtcController::closeAllPeers() {
    std::vector<std::string> ids;
    for (const auto& record : m_peers.links())
        ids.push_back(record->peerId);
    for (const auto& id : ids)
        co_await disposePeer(id);
    if (m_cryDetection)
        m_cryDetection->unwatchMicrophone();
    if (m_localStream)
        m_localStream->dispose();
    m_localStream.reset();
    m_talkBack->release();
    m_path->clear();
    m_localRenderer->setStream(nullptr);
    m_remoteRenderer->setStream(nullptr);
}

}  // namespace crivana
