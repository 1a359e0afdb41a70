/*
 * Keeps a queue of admission times for each address, oldest first, and decides from its length
 * after dropping expired entries.
 */
#include "server/join_limiter.h"

namespace crivana::server {

namespace {
constexpr auto kWindow = std::chrono::minutes(1);
}

bool JoinLimiter::admit(const std::string& address, Clock::time_point now) {
    auto& times = m_recent[address];
    // An entry exactly one minute old no longer counts. Times are appended in call order, so the
    // expired ones sit at the front.
    while (!times.empty() && now - times.front() >= kWindow)
        times.pop_front();
    // Refused attempts are not recorded, so retrying does not prolong the refusal.
    if (times.size() >= m_perMinute)
        return false;
    times.push_back(now);
    return true;
}

void JoinLimiter::prune(Clock::time_point now) {
    std::erase_if(m_recent, [now](const auto& entry) {
        // The newest time decides: if it has expired, the older ones have too.
        return entry.second.empty() || now - entry.second.back() >= kWindow;
    });
}

}  // namespace crivana::server
