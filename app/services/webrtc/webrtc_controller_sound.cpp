// Level polling on the baby station, cry alerts both ways.

#include "platform/logging.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/vad/vad_service.h"
#include "services/webrtc/webrtc_controller.h"

namespace crivana {

namespace {
constexpr Millis kLevelPeriod{250};

std::string textOf(const Json& values, const char* key) {
    const Json* value = member(values, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}
}  // namespace

void WebRtcController::startLevelPolling() {
    m_levelTimer.reset();
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    m_levelTimer = m_clock.periodic(kLevelPeriod, [weak] {
        if (auto self = weak.lock())
            self->detach(self->pollLevel());
    });
}

QCoro::Task<> WebRtcController::pollLevel() {
    if (status != MonitorStatus::connected) {
        m_vad->pushLevel(0.0);
        if (cryAlertActive) {
            cryAlertActive = false;
            notify();
        }
        co_return;
    }
    double level = 0.0;
    engine::PeerConnectionPtr pc;
    for (const auto& record : m_peers)
        if (record->pc) {
            pc = record->pc;
            break;
        }
    if (pc) {
        auto reports = co_await pc->getStats();
        if (m_disposed)
            co_return;
        if (reports) {
            for (const auto& report : *reports) {
                const std::string type = report.type.empty() ? textOf(report.values, "type") : report.type;
                const Json* kind = member(report.values, "kind");
                if (!kind)
                    kind = member(report.values, "mediaType");
                const Json* value = member(report.values, "audioLevel");
                if (!value)
                    value = member(report.values, "audio_level");
                if (!value || !value->is_number())
                    continue;
                if (kind && !(kind->is_string() && kind->get<std::string>() == "audio"))
                    continue;
                if (type != "media-source" && type != "outbound-rtp")
                    continue;
                level = std::clamp(value->get<double>(), 0.0, 1.0);
                break;
            }
        }
    }
    m_vad->pushLevel(level);
    detach([](SleepTimelineService* timeline, bool loud, std::optional<std::string> room) -> QCoro::Task<> {
        co_await timeline->noteAudioLevel(loud, room);
    }(m_services.timeline, level >= VadService::kThreshold, pin));
}

QCoro::Task<> WebRtcController::onVadAlert(bool alert) {
    if (m_disposed)
        co_return;
    if (alert ? status != MonitorStatus::connected : !cryAlertActive)
        co_return;
    cryAlertActive = alert;
    notify();
    const std::optional<std::string> room = pin.value_or("");
    co_await m_services.timeline->add(alert ? TimelineKind::cryStart : TimelineKind::cryEnd, room);
    if (role == DeviceRole::baby && alert && status == MonitorStatus::connected) {
        SignalingMessage out = message(PeerSignalType::cryAlert, std::nullopt, Json{{"active", true}});
        detach([](std::shared_ptr<WebRtcController> self, SignalingMessage out) -> QCoro::Task<> {
            co_await self->send(out);
        }(shared_from_this(), std::move(out)));
    }
}

QCoro::Task<Result<void>> WebRtcController::handleCryAlert(const SignalingMessage& message) {
    const Json* value = message.payloadValue("active");
    const bool active = value && value->is_boolean() && value->get<bool>();
    if (active && status != MonitorStatus::connected)
        co_return Result<void>{};
    cryAlertActive = active;
    if (active)
        co_await m_services.timeline->add(TimelineKind::cryStart, pin);
    notify();
    co_return Result<void>{};
}

}  // namespace crivana
