#include "services/webrtc/cry_alerts.h"

#include "services/webrtc/session_port.h"

#include "platform/logging.h"
#include "services/recovery_timings.h"

#include <algorithm>

namespace crivana {

namespace {
constexpr Millis kRetryFor = kRecoveryTimings.cryAlertRetryFor;
constexpr Millis kRetryPause = kRecoveryTimings.cryAlertRetryPause;
}  // namespace

CryAlerts::CryAlerts(SessionPort& port, Clock& clock) : m_port(port), m_clock(clock) {}

bool CryAlerts::canSend() const {
    return m_port.room().has_value() && m_port.live();
}

bool CryAlerts::detected(bool cry) {
    if (cry == m_active)
        return false;
    if (cry)
        m_onset = m_clock.now().toMSecsSinceEpoch();
    setActive(cry);
    return true;
}

void CryAlerts::relinked(const std::string& peerId, std::optional<std::int64_t> downSince) {
    if (m_active) {
        tell(true, peerId);
    } else if (m_onset && downSince && *m_onset >= *downSince) {
        // Its release goes too: the parent notes the cry without an alarm left standing.
        tell(true, peerId);
        tell(false, peerId);
    }
}

void CryAlerts::tell(bool cry, std::optional<std::string> toPeerId) {
    if (!canSend())
        return;
    m_outbox.push_back({cry, std::move(toPeerId)});
    if (!m_sending)
        m_port.detach(drain());
}

QCoro::Task<> CryAlerts::drain() {
    m_sending = true;
    while (!m_outbox.empty() && canSend()) {
        const Out next = m_outbox.front();
        m_outbox.pop_front();
        const Millis giveUpAt = m_clock.elapsed() + kRetryFor;
        for (int attempt = 1;; ++attempt) {
            Json payload{{"active", next.cry}};
            if (next.cry && m_onset)
                payload["onset"] = *m_onset;
            // Made outside the co_await: GCC 12 may destroy a temporary of a co_await expression twice.
            auto sending = m_port.tell(PeerSignalType::cryAlert, next.toPeerId, std::move(payload));
            auto sent = co_await std::move(sending);
            if (sent || !canSend())
                break;
            const bool superseded =
                !next.toPeerId && std::any_of(m_outbox.begin(), m_outbox.end(),
                                              [](const Out& later) { return !later.toPeerId; });
            if (superseded || m_clock.elapsed() >= giveUpAt) {
                logDebug("Cry alert not delivered: " + sent.error().message);
                break;
            }
            logDebug("Cry alert send failed (attempt " + std::to_string(attempt) +
                     "): " + sent.error().message);
            co_await m_clock.sleep(kRetryPause);
        }
    }
    m_sending = false;
}

bool CryAlerts::received(const SignalingMessage& message) {
    const Json* value = message.payloadValue("active");
    const bool cry = value && value->is_boolean() && value->get<bool>();
    if (cry && !m_port.linkUp())
        return false;
    const Json* onsetValue = message.payloadValue("onset");
    const std::optional<std::int64_t> onset = onsetValue && onsetValue->is_number_integer()
                                                  ? std::optional(onsetValue->get<std::int64_t>())
                                                  : std::nullopt;
    // A repeat (a post tried again, or the baby station telling a link made anew) is no new cry; an
    // alert with another onset is, even when the release between the two never arrived.
    const bool newOnset = cry && onset && m_onset && *onset != *m_onset;
    if (message.followedInDelivery) {
        // Heard only after it was over (this station was frozen, or its messages waited): one
        // note for the cry, no alarm raised and dropped at once.
        if (!cry || (!newOnset && (m_active || (onset && m_onset == onset))))
            return false;
        m_onset = onset;
        return true;
    }
    if (cry == m_active && !newOnset)
        return false;
    if (cry)
        m_onset = onset;
    setActive(cry);
    return true;
}

bool CryAlerts::clear() {
    const bool was = m_active;
    setActive(false);
    return was;
}

void CryAlerts::reset() {
    m_outbox.clear();
    setActive(false);
}

void CryAlerts::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged(active);
}

}  // namespace crivana
