// Level polling on the baby station; cry alerts in and out.

#include "platform/logging.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/vad/vad_service.h"
#include "services/webrtc/connection_stats.h"
#include "services/webrtc/webrtc_controller.h"

namespace crivana {

namespace {
constexpr Millis kLevelPeriod{250};
}  // namespace

void WebRtcController::startLevelPolling() {
    m_levelTimer.reset();
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    m_levelTimer = m_clock.periodic(kLevelPeriod, [weak] {
        if (auto self = weak.lock())
            self->detach(self->pollLevel());
    });
}

void WebRtcController::watchCapturedLevel() {
    unwatchCapturedLevel();
    if (role != DeviceRole::baby || !m_localStream)
        return;
    const auto audio = m_localStream->audioTracks();
    if (audio.empty())
        return;
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    const std::uint64_t id = audio.front()->addLevelListener([weak](double level) {
        if (auto self = weak.lock(); self && !self->m_disposed)
            self->onCapturedLevel(level);
    });
    if (id != 0)
        m_levelWatch.emplace(audio.front(), id);
}

void WebRtcController::unwatchCapturedLevel() {
    if (m_levelWatch)
        m_levelWatch->first->removeLevelListener(m_levelWatch->second);
    m_levelWatch.reset();
    m_capturedLevel = 0.0;
}

void WebRtcController::onCapturedLevel(double level) {
    // Each level as it is captured: the detector's hold starts with the sound, not with the next poll.
    m_capturedLevel = level;
    if (linkUp())
        m_vad->pushLevel(level);
}

QCoro::Task<> WebRtcController::pollLevel() {
    // The station listens while some parent is connected, whatever else the status says.
    if (!linkUp()) {
        m_vad->pushLevel(0.0);
        if (m_cries->clear())
            notify();
        co_return;
    }
    double level = 0.0;
    if (m_levelWatch) {
        // The detector hears every captured level already; the diary notes one every poll.
        level = m_capturedLevel;
        detach(
            [](SleepTimelineService* timeline, bool loud, std::optional<std::string> room) -> QCoro::Task<> {
                co_await timeline->noteAudioLevel(loud, room);
            }(m_services.timeline, level >= VadService::kThreshold, m_pin));
        co_return;
    }
    engine::PeerConnectionPtr pc;
    for (const auto& record : m_peers.links())
        if (record->pc && record->connected) {
            pc = record->pc;
            break;
        }
    if (pc) {
        auto reports = co_await pc->getStats();
        if (m_disposed)
            co_return;
        if (reports)
            level = connection_stats::sentAudioLevel(*reports).value_or(0.0);
    }
    m_vad->pushLevel(level);
    detach([](SleepTimelineService* timeline, bool loud, std::optional<std::string> room) -> QCoro::Task<> {
        co_await timeline->noteAudioLevel(loud, room);
    }(m_services.timeline, level >= VadService::kThreshold, m_pin));
}

QCoro::Task<> WebRtcController::onVadAlert(bool alert) {
    if (m_disposed || !m_cries->detected(alert))
        co_return;
    notify();
    // The release goes out too, so that the next cry rises again at every parent.
    if (role == DeviceRole::baby)
        m_cries->tell(alert);
    const std::optional<std::string> room = m_pin.value_or("");
    co_await m_services.timeline->add(alert ? TimelineKind::cryStart : TimelineKind::cryEnd, room);
}

QCoro::Task<Result<void>> WebRtcController::sendCryAlert(std::optional<std::string> toPeerId, Json payload) {
    SignalingMessage out = message(PeerSignalType::cryAlert, std::move(toPeerId), std::move(payload));
    co_return co_await send(out);
}

QCoro::Task<Result<void>> WebRtcController::handleCryAlert(const SignalingMessage& message) {
    if (!m_cries->received(message))
        co_return Result<void>{};
    if (m_cries->active() || message.followedInDelivery)
        co_await m_services.timeline->add(TimelineKind::cryStart, m_pin);
    else  // released: the diary's cry ends here
        co_await m_services.timeline->add(TimelineKind::cryEnd, m_pin);
    notify();
    co_return Result<void>{};
}

}  // namespace crivana
