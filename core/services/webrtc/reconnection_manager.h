#pragma once

#include "platform/clock.h"
#include "platform/result.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <string>

namespace crivana {

/// Repeats reconnection attempts with growing pauses (2, 4, 8, 16, then 20 s) until disarmed.
class ReconnectionManager {
public:
    using Action = std::function<QCoro::Task<Result<void>>()>;

    ReconnectionManager(Action onReconnect, Clock& clock);
    ~ReconnectionManager();
    ReconnectionManager(const ReconnectionManager&) = delete;
    ReconnectionManager& operator=(const ReconnectionManager&) = delete;

    void arm(const std::string& reason);
    void disarm();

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
