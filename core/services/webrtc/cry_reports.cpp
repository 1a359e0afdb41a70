/*
 * Takes cry messages from the session's baby station into CryAlerts, writes each accepted one to
 * the sleep diary as a cry's start or end, then signals the change to the session.
 */
#include "services/webrtc/cry_reports.h"

#include "services/timeline/sleep_timeline_service.h"
#include "services/webrtc/cry_alerts.h"

namespace crivana {

CryReports::CryReports(SessionPort& port, SleepTimelineService& timeline, CryAlerts& cries, QObject* parent)
    : QObject(parent), m_port(port), m_timeline(timeline), m_cries(cries) {}

QCoro::Task<Result<void>> CryReports::handle(const SignalingMessage& message) {
    if (message.fromRole != "baby" || !message.fromPeerId || message.fromPeerId != m_port.babyPeerId())
        co_return Result<void>{};
    if (!m_cries.received(message))
        co_return Result<void>{};
    const std::optional<std::string> room = m_port.room();
    // With followedInDelivery set, the diary gets a start even if no cry is active.
    if (m_cries.active() || message.followedInDelivery)
        co_await m_timeline.add(TimelineKind::cryStart, room);
    else  // released: the diary's cry ends here
        co_await m_timeline.add(TimelineKind::cryEnd, room);
    m_port.changed();
    co_return Result<void>{};
}

}  // namespace crivana
