/*
 * Watches a stream of sound levels against two thresholds and a time limit, and posts true or
 * false to listeners through zero-delay timers. pushLevel() decides and publish() queues; the
 * state the timers share with the service lets a delivery see that dispose() has closed it.
 */
#include "services/vad/vad_service.h"

#include "platform/logging.h"

namespace crivana {

VadService::VadService(Clock& clock) : m_clock(clock) {}

VadService::~VadService() {
    dispose();
}

void VadService::pushLevel(double level) {
    const Millis now = m_clock.elapsed();
    // A level between the two thresholds, say 0.09, restarts the loud time but leaves a raised
    // alert standing.
    if (level < kThreshold) {
        m_loudSince.reset();
        if (m_alerting && level < kRelease) {
            m_alerting = false;
            publish(false);
        }
        return;
    }
    if (!m_loudSince)
        m_loudSince = now;
    // Loud samples at 0 and at 1400 ms raise the alert, since 1400 < 1400 is false.
    if ((now - *m_loudSince).count() < kMinLoudMs || m_alerting)
        return;
    m_alerting = true;
    publish(true);
    qCDebug(lcCrivana).noquote() << "VAD cry alert rms=" + QString::number(level);
}

void VadService::publish(bool alert) {
    if (m_shared->closed)
        return;
    // Delivered in a later turn of the event loop, never inside pushLevel.
    std::erase_if(m_deliveries, [](const auto& timer) { return !timer->isActive(); });
    m_deliveries.push_back(m_clock.singleShot(Millis(0), [shared = m_shared, alert] {
        if (!shared->closed)
            shared->listeners.notify(alert);
    }));
}

Listeners<bool>::Id VadService::addAlertListener(Listeners<bool>::Function listener) {
    return m_shared->listeners.add(std::move(listener));
}

void VadService::removeAlertListener(Listeners<bool>::Id id) {
    m_shared->listeners.remove(id);
}

void VadService::dispose() {
    m_shared->closed = true;
    m_shared->listeners.clear();
    m_deliveries.clear();
}

}  // namespace crivana
