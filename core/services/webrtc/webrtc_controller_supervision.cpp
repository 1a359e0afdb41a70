// Connection supervision: what a lost link shows, and how a reconnection attempt goes.

#include "platform/logging.h"
#include "services/recovery_timings.h"
#include "services/settings/settings_service.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <algorithm>

namespace crivana {

void WebRtcController::statusFromLinks() {
    if (linkUp()) {
        m_status.set(MonitorStatus::connected);
    } else {
        m_status.set(MonitorStatus::reconnecting);
        // A parent's alert belongs to the link it came on.
        if (role == DeviceRole::parent)
            m_cries->clear();
    }
    notify();
}

// ---- Connection watch (parent) ---------------------------------------------------------------

void WebRtcController::onConnectionLost(bool lost) {
    notify();
    if (m_hangingUp)  // the watch ends with the session: that is neither a loss nor a return
        return;
    logDebug(lost ? "Connection lost: nothing from the baby station for " +
                        std::to_string(m_services.settings->stationConfig().connectionLostAfterSeconds) +
                        " s (" + std::string(name(m_status.status())) + ")"
                  : std::string("Connection restored"));
    detach([](SleepTimelineService* timeline, TimelineKind kind,
              std::optional<std::string> room) -> QCoro::Task<> {
        co_await timeline->add(kind, room);
    }(m_services.timeline, lost ? TimelineKind::connectionLost : TimelineKind::connectionRestored, m_pin));
}

QCoro::Task<Result<void>> WebRtcController::rejoinRoom() {
    if (m_hangingUp || m_disposed || !m_pin)
        co_return Result<void>{};
    // A join makes the room announce both sides again, and both start a new connection: that
    // throws away the old path, which would carry pictures the moment the network is back.
    const Millis now = m_clock.elapsed();
    if (m_linkLostAt && now - std::max(*m_linkLostAt, m_lastOfferAt.value_or(Millis(0))) <
                            kRecoveryTimings.parentRejoinAfter) {
        logDebug("Reconnect: the baby station repairs the link; no new connection yet");
        co_return Result<void>{};
    }
    const std::string room = *m_pin;
    co_return co_await m_signaling->joinRoom(role, room);
}

QCoro::Task<Result<void>> WebRtcController::restartLostLinks() {
    if (m_hangingUp || m_disposed)
        co_return Result<void>{};
    const Millis now = m_clock.elapsed();
    const auto& timings = kRecoveryTimings;
    // Parents still connected keep their running connection; only the lost ones restart, each
    // once the answer to its last offer is in. A new connection is on its way, not lost, while its
    // offer waits for the answer and the checks of that answer run: a restart would throw them away.
    std::vector<std::shared_ptr<PeerLink>> lost;
    bool waiting = false;
    for (const auto& record : m_peers.links()) {
        if (record->connected)
            continue;
        if (record->newOfferAt && (record->newAnswerAt ? now - *record->newAnswerAt < timings.newChecksFor
                                                       : now - *record->newOfferAt < timings.answerLateAfter))
            continue;
        if (record->offerOut && record->restartSentAt &&
            now - *record->restartSentAt < timings.answerLateAfter)
            waiting = true;
        else
            lost.push_back(record);
    }
    for (const auto& record : lost) {
        if (auto offered = co_await createAndSendOffer(record->peerId, record); !offered)
            co_return offered;
    }
    // An answer that keeps us waiting is a sign of trouble: the pauses grow as after a failure.
    if (lost.empty() && waiting)
        co_return Error{"the answer to the last restart has not come"};
    co_return Result<void>{};
}

}  // namespace crivana
