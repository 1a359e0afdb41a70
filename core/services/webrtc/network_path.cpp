/*
 * Finds the label of a session's network path by reading connection statistics, with timers
 * repeating the read until a label is known or the attempts run out. The reads of one link share
 * m_label and m_generation, and clear() ends them all.
 */
#include "services/webrtc/network_path.h"

#include "platform/logging.h"
#include "services/webrtc/connection_stats.h"

namespace crivana {

NetworkPath::NetworkPath(Context context) : m_context(std::move(context)) {}

NetworkPath::~NetworkPath() = default;

void NetworkPath::linked(engine::PeerConnectionPtr pc) {
    const std::uint64_t generation = m_generation;
    m_context.detach(read(pc, 0, generation));
    // A second chain: the first may have read the statistics before the pair was there at all.
    after(Millis(800), [this, pc, generation] {
        if (m_context.connected() && m_label.empty())
            m_context.detach(read(pc, 0, generation));
    });
}

void NetworkPath::clear() {
    // Dropping the timers cannot stop a read already waiting in getStats(); the new number makes
    // it return when it resumes.
    ++m_generation;
    m_timers.clear();
    m_label.clear();
}

void NetworkPath::after(Millis delay, std::function<void()> look) {
    std::erase_if(m_timers, [](const auto& timer) { return !timer || !timer->isActive(); });
    m_timers.push_back(m_context.clock.singleShot(delay, std::move(look)));
}

QCoro::Task<> NetworkPath::read(engine::PeerConnectionPtr pc, int attempt, std::uint64_t generation) {
    auto reports = co_await pc->getStats();
    if (generation != m_generation)
        co_return;
    auto again = [&](Millis delay) {
        after(delay,
              [this, pc, attempt, generation] { m_context.detach(read(pc, attempt + 1, generation)); });
    };
    if (!reports) {
        logDebug("ICE path refresh failed: " + reports.error().message);
        // Failures and empty labels share one attempt count, so a failure at attempt 5 or later
        // ends the chain.
        if (attempt < 5)
            again(Millis(500));
        co_return;
    }
    const std::string label = connection_stats::pathLabel(connection_stats::pathEnds(*reports));
    if (!label.empty() && label != m_label) {
        m_label = label;
        logDebug("ICE path: " + label);
        Q_EMIT changed();
    } else if (m_label.empty() && attempt <= 11) {
        // Pauses grow from 400 ms after attempt 0 to 4800 ms after attempt 11; attempt 12 is the
        // last.
        again(Millis((attempt + 1) * 400));
    }
}

}  // namespace crivana
