#pragma once

#include "platform/clock.h"
#include "platform/result.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace crivana {

/// Repeats reconnection attempts until disarmed: the first after 2 s; after one that failed, growing
/// pauses (4, 8, 16, then 20 s); after one that went through, `steadyPause` when given (a repair
/// that costs little is tried often, so that the link is back soon after the network).
class ReconnectionManager {
public:
    using Action = std::function<QCoro::Task<Result<void>>()>;

    ReconnectionManager(Action onReconnect, Clock& clock, std::optional<Millis> steadyPause = std::nullopt);
    ~ReconnectionManager();
    ReconnectionManager(const ReconnectionManager&) = delete;
    ReconnectionManager& operator=(const ReconnectionManager&) = delete;

    void arm(const std::string& reason);
    void disarm();
    /// The next attempt now instead of after its pause (the network is back), if armed.
    void attemptNow(const std::string& reason);

    bool armed() const;
    bool running() const;
    int attempt() const;
    bool pending() const;

    /// The pause before attempt k + 1, k being the attempts made so far.
    static Millis pauseAfter(int attempts);

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& state);
    static QCoro::Task<> fire(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}  // namespace crivana
