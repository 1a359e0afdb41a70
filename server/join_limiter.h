#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

namespace crivana::server {

/// Counts admissions per client address over a sliding minute.
class JoinLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit JoinLimiter(std::size_t perMinute) : m_perMinute(perMinute) {}

    /// Records an admission and returns true, or returns false when the address used up its minute.
    bool admit(const std::string& address, Clock::time_point now = Clock::now());
    /// Forgets addresses with nothing in the last minute.
    void prune(Clock::time_point now = Clock::now());

private:
    std::size_t m_perMinute;
    std::unordered_map<std::string, std::deque<Clock::time_point>> m_recent;
};

}  // namespace crivana::server
