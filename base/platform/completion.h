#pragma once

#include <coroutine>
#include <utility>
#include <vector>

namespace crivana {

/// Something under way that others wait for (a connection being made, a message being handled):
/// `co_await completion.wait()` resumes once `finish()` is called, at once if it was already.
class Completion {
public:
    /// QCoro copies what a task co_awaits, so the awaiter only points here; awaiting the object
    /// itself would register the waiter on a copy that is never finished.
    struct Waiter {
        Completion* completion;
        bool await_ready() const noexcept { return completion->m_done; }
        void await_suspend(std::coroutine_handle<> waiter) { completion->m_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    Waiter wait() { return Waiter{this}; }

    bool done() const { return m_done; }
    void finish() {
        m_done = true;
        for (auto waiter : std::exchange(m_waiters, {}))
            waiter.resume();
    }

private:
    std::vector<std::coroutine_handle<>> m_waiters;
    bool m_done = false;
};

}  // namespace crivana
