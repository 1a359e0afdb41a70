#pragma once

#include <QDateTime>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace crivana {

using Millis = std::chrono::milliseconds;

/// A pending timer; destroying or stopping it guarantees its callback will not run.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

/// Every timer and "now" of the application goes through a clock, so tests can run virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    /// Wall time, UTC.
    virtual QDateTime now() const = 0;
    /// Monotonic time since some fixed start.
    virtual Millis elapsed() const = 0;

    /// Runs `callback` once after `delay` on the event loop.
    [[nodiscard]] virtual std::unique_ptr<Timer> singleShot(Millis delay, std::function<void()> callback) = 0;
    /// Runs `callback` every `interval` until stopped.
    [[nodiscard]] virtual std::unique_ptr<Timer> periodic(Millis interval,
                                                          std::function<void()> callback) = 0;

    /// `co_await clock.sleep(d)` suspends the coroutine for `d`; destroying the coroutine cancels it.
    struct SleepAwaiter {
        Clock& clock;
        Millis delay;
        std::unique_ptr<Timer> timer;

        bool await_ready() const noexcept { return delay <= Millis::zero(); }
        void await_suspend(std::coroutine_handle<> handle) {
            timer = clock.singleShot(delay, [handle] { handle.resume(); });
        }
        void await_resume() noexcept { timer.reset(); }
    };
    SleepAwaiter sleep(Millis delay) { return SleepAwaiter{*this, delay, nullptr}; }

    /// The real clock on QTimer.
    static Clock& system();
};

}  // namespace crivana
