#include "services/webrtc/link_supervision.h"

#include "platform/logging.h"
#include "services/recovery_timings.h"

namespace crivana {

LinkSupervision::LinkSupervision(Context context)
    : m_context(std::move(context)),
      m_reconnection(m_context.reconnect, m_context.clock, m_context.steadyPause) {}

LinkSupervision::~LinkSupervision() = default;

void LinkSupervision::expectConnection(const std::string& peerId, bool awaitingNew) {
    // A fired timer is left in place until the next one replaces it: it may not go from inside itself.
    m_connectTimeout =
        m_context.clock.singleShot(kRecoveryTimings.iceConnectTimeout, [this, peerId, awaitingNew] {
            const std::optional<bool> up = m_context.linkUp(peerId);
            if (up ? *up : !awaitingNew)
                return;
            logDebug("ICE[" + peerId + "]: connect timeout - restarting");
            m_context.lost();
            reconnect("ice-connect-timeout");
        });
}

void LinkSupervision::silent(const std::string& peerId, const std::string& reason) {
    m_debounce = m_context.clock.singleShot(kRecoveryTimings.disconnectDebounce, [this, peerId, reason] {
        // Still silent after the debounce: the link is lost, whatever the status said until now.
        const std::optional<bool> up = m_context.linkUp(peerId);
        if (!up || *up)
            return;
        m_context.lost();
        reconnect(reason);
    });
}

void LinkSupervision::stop() {
    m_connectTimeout.reset();
    m_debounce.reset();
    m_reconnection.disarm();
}

void LinkSupervision::reconnect(const std::string& reason) {
    if (!m_context.ending())
        m_reconnection.arm(reason);
}

}  // namespace crivana
