#include "services/webrtc/connection_watch.h"

#include "services/recovery_timings.h"

namespace crivana {

ConnectionWatch::ConnectionWatch(Context context) : m_context(std::move(context)) {}

ConnectionWatch::~ConnectionWatch() = default;

void ConnectionWatch::start() {
    m_lastLinkAt = m_lastMediaAt = m_context.clock.elapsed();
    m_lastLookAt.reset();
    m_mediaSeen = m_pictures + m_context.soundBlocks();
    const bool wasLost = std::exchange(m_lost, false);
    m_timer = m_context.clock.periodic(kRecoveryTimings.connectionWatchEvery, [this] { look(); });
    if (wasLost)
        Q_EMIT lostChanged(false);
}

void ConnectionWatch::stop() {
    m_timer.reset();
    if (std::exchange(m_lost, false))
        Q_EMIT lostChanged(false);
}

void ConnectionWatch::linked() {
    m_lastLinkAt = m_context.clock.elapsed();
}

void ConnectionWatch::look() {
    const Millis now = m_context.clock.elapsed();
    // A look far later than due means this station did not run (it was frozen or asleep): the time
    // it missed says nothing of the baby station, whose pictures it has not had a chance to take.
    const Millis every = kRecoveryTimings.connectionWatchEvery;
    if (m_lastLookAt && now - *m_lastLookAt > 3 * every) {
        const Millis missed = now - *m_lastLookAt - every;
        m_lastLinkAt = std::min(now, m_lastLinkAt + missed);
        m_lastMediaAt = std::min(now, m_lastMediaAt + missed);
    }
    m_lastLookAt = now;
    if (m_context.connected())
        m_lastLinkAt = now;
    if (const std::uint64_t media = m_pictures + m_context.soundBlocks(); media != m_mediaSeen) {
        m_mediaSeen = media;
        m_lastMediaAt = now;
    }
    const Millis after = m_context.lostAfter();
    const bool lost = now - m_lastLinkAt >= after || now - m_lastMediaAt >= after;
    if (lost == m_lost)
        return;
    m_lost = lost;
    Q_EMIT lostChanged(lost);
}

}  // namespace crivana
