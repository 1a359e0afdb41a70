// Level polling on the baby station, cry alerts both ways.

#include "platform/logging.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/vad/vad_service.h"
#include "services/webrtc/connection_stats.h"
#include "services/webrtc/webrtc_controller.h"

namespace crivana {

namespace {
constexpr Millis kLevelPeriod{250};
constexpr Millis kCryAlertRetryFor{6000};
constexpr Millis kCryAlertRetryPause{1000};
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
        if (m_cryAlertActive) {
            m_cryAlertActive = false;
            notify();
        }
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
    for (const auto& record : m_peers)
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
    if (m_disposed)
        co_return;
    if (alert ? !linkUp() : !m_cryAlertActive)
        co_return;
    m_cryAlertActive = alert;
    if (alert)
        m_cryOnset = m_clock.now().toMSecsSinceEpoch();
    notify();
    // The release goes out too, so that the next cry rises again at every parent.
    if (role == DeviceRole::baby)
        queueCryAlert(alert);
    const std::optional<std::string> room = m_pin.value_or("");
    co_await m_services.timeline->add(alert ? TimelineKind::cryStart : TimelineKind::cryEnd, room);
}

void WebRtcController::queueCryAlert(bool active, std::optional<std::string> toPeerId) {
    if (!m_pin || m_disposed)
        return;
    m_cryOutbox.push_back({active, std::move(toPeerId)});
    if (!m_crySending)
        detach(drainCryAlerts());
}

QCoro::Task<> WebRtcController::drainCryAlerts() {
    // In order, one at a time, each tried again for a few seconds until the room has it: a lost
    // alert is a cry nobody hears. A newer state for the whole room replaces an older one that
    // has not gone out yet.
    m_crySending = true;
    while (!m_cryOutbox.empty() && !m_disposed && m_pin) {
        const CryAlertOut next = m_cryOutbox.front();
        m_cryOutbox.pop_front();
        const Millis giveUpAt = m_clock.elapsed() + kCryAlertRetryFor;
        for (int attempt = 1;; ++attempt) {
            Json payload{{"active", next.active}};
            if (next.active && m_cryOnset)
                payload["onset"] = *m_cryOnset;
            SignalingMessage out = message(PeerSignalType::cryAlert, next.toPeerId, payload);
            auto sent = co_await send(out);
            if (sent || m_disposed)
                break;
            const bool superseded =
                !next.toPeerId && std::any_of(m_cryOutbox.begin(), m_cryOutbox.end(),
                                              [](const CryAlertOut& later) { return !later.toPeerId; });
            if (superseded || m_clock.elapsed() >= giveUpAt) {
                logDebug("Cry alert not delivered: " + sent.error().message);
                break;
            }
            logDebug("Cry alert send failed (attempt " + std::to_string(attempt) +
                     "): " + sent.error().message);
            co_await m_clock.sleep(kCryAlertRetryPause);
        }
    }
    m_crySending = false;
}

QCoro::Task<Result<void>> WebRtcController::handleCryAlert(const SignalingMessage& message) {
    const Json* value = message.payloadValue("active");
    const bool active = value && value->is_boolean() && value->get<bool>();
    if (active && !linkUp())
        co_return Result<void>{};
    const Json* onsetValue = message.payloadValue("onset");
    const std::optional<std::int64_t> onset = onsetValue && onsetValue->is_number_integer()
                                                  ? std::optional(onsetValue->get<std::int64_t>())
                                                  : std::nullopt;
    // A repeat (a post tried again, or the baby station telling a link made anew) is no new cry; an
    // alert with another onset is, even when the release between the two never arrived.
    const bool newOnset = active && onset && m_cryOnset && *onset != *m_cryOnset;
    if (active == m_cryAlertActive && !newOnset)
        co_return Result<void>{};
    m_cryAlertActive = active;
    if (active)
        m_cryOnset = onset;
    if (active)
        co_await m_services.timeline->add(TimelineKind::cryStart, m_pin);
    notify();
    co_return Result<void>{};
}

}  // namespace crivana
