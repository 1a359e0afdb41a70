/*
 * Runs a reconnection action again and again, with a pause before each round, until disarmed.
 * `arm` starts a pause through `schedule`, its timer runs `fire`, and `fire` awaits the action and
 * schedules the next round whether it succeeded or not. Success alone doesn't end the cycle; the
 * owner calls `disarm`. The shared `State` outlives the manager while an attempt is awaiting,
 * hence the `destroyed` check afterwards.
 */
#include "services/webrtc/reconnection_manager.h"

#include "platform/logging.h"
#include "services/recovery_timings.h"

#include <algorithm>

namespace crivana {

struct ReconnectionManager::State {
    Action onReconnect;
    Clock& clock;
    std::optional<Millis> steadyPause;
    std::unique_ptr<Timer> timer;
    int attempt = 0;
    int failures = 0;  // in a row
    bool armed = false;
    bool running = false;
    bool destroyed = false;
};

ReconnectionManager::ReconnectionManager(Action onReconnect, Clock& clock, std::optional<Millis> steadyPause)
    : m_state(std::make_shared<State>(State{std::move(onReconnect), clock, steadyPause})) {}

ReconnectionManager::~ReconnectionManager() {
    disarm();
    m_state->destroyed = true;
}

bool ReconnectionManager::armed() const {
    return m_state->armed;
}
bool ReconnectionManager::running() const {
    return m_state->running;
}
int ReconnectionManager::attempt() const {
    return m_state->attempt;
}
bool ReconnectionManager::pending() const {
    return m_state->timer != nullptr;
}

Millis ReconnectionManager::pauseAfter(int attempts) {
    const auto& timings = kRecoveryTimings;
    // With a first pause of 2 s and a longest of 20 s, 3 attempts give 2 * 8 = 16 s, and 4 give
    // 32, cut to 20. The clamp also bounds the shift.
    return std::min(timings.reconnectFirstPause * (1 << std::clamp(attempts, 0, 4)),
                    timings.reconnectLongestPause);
}

void ReconnectionManager::arm(const std::string& reason) {
    m_state->armed = true;
    qCDebug(lcCrivana).noquote() << QString::fromStdString(
        "Reconnection armed: " + reason + " (attempt=" + std::to_string(m_state->attempt) + ")");
    // During an attempt nothing is scheduled here, as `fire` does so when it ends.
    if (!m_state->timer && !m_state->running)
        schedule(m_state);
}

void ReconnectionManager::attemptNow(const std::string& reason) {
    if (!m_state->armed || m_state->running)
        return;
    qCDebug(lcCrivana).noquote() << QString::fromStdString("Reconnection now: " + reason);
    // Weak, because the state owns the timer: a strong capture would make a cycle that keeps both
    // alive.
    std::weak_ptr<State> weak = m_state;
    m_state->timer = m_state->clock.singleShot(Millis(0), [weak] {
        if (auto alive = weak.lock())
            fire(alive);
    });
}

// An attempt under way is not cancelled; when it returns while still disarmed, it schedules
// nothing.
void ReconnectionManager::disarm() {
    m_state->timer.reset();
    m_state->attempt = 0;
    m_state->failures = 0;
    m_state->armed = false;
    m_state->running = false;
}

void ReconnectionManager::schedule(const std::shared_ptr<State>& state) {
    state->timer.reset();
    if (!state->armed)
        return;
    std::weak_ptr<State> weak = state;
    // Without `steadyPause` the total of attempts counts, successes included. With it, the first
    // attempt waits `pauseAfter(0)`, one that went through is followed by the steady pause, and
    // two failures in a row by `pauseAfter(2)`.
    const Millis pause = !state->steadyPause                          ? pauseAfter(state->attempt)
                         : state->attempt > 0 && state->failures == 0 ? *state->steadyPause
                                                                      : pauseAfter(state->failures);
    state->timer = state->clock.singleShot(pause, [weak] {
        if (auto alive = weak.lock())
            fire(alive);
    });
}

QCoro::Task<> ReconnectionManager::fire(std::shared_ptr<State> state) {
    // The timer object is running this callback: release it later, not from inside.
    auto finished = std::move(state->timer);
    if (!state->armed || state->running) {
        co_return;
    }
    state->running = true;
    ++state->attempt;
    auto result = co_await state->onReconnect();
    if (state->destroyed)
        co_return;
    state->failures = result ? 0 : state->failures + 1;
    if (!result)
        qCDebug(lcCrivana).noquote() << QString::fromStdString("Reconnect attempt failed: " +
                                                               result.error().message);
    state->running = false;
    if (state->armed)
        schedule(state);
}

}  // namespace crivana
