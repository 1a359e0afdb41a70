/*
 * Keeps a session's status and link count, storing a new value before signalling it and ignoring
 * equal ones.
 */
#include "services/webrtc/session_status.h"

namespace crivana {

void SessionStatus::set(MonitorStatus status) {
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

void SessionStatus::setLinked(int count) {
    if (count == m_linked)
        return;
    m_linked = count;
    Q_EMIT linkedChanged(count);
}

}  // namespace crivana
