#pragma once

// Small glue between GStreamer's threads and the Qt main thread.

#include <gst/gst.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace crivana::engine::gst {

/// Initialises GStreamer once per process.
void ensureInitialised();

/// Runs fn on the Qt main thread, later (never inline).
void postToMain(std::function<void()> fn);

/// An awaitable value completed once, from the main thread.
template <class T>
class Completion {
public:
    void complete(T value) const {
        m_state->value = std::move(value);
        if (auto waiter = std::exchange(m_state->waiter, {}))
            waiter.resume();
    }
    bool await_ready() const noexcept { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) const noexcept { m_state->waiter = waiter; }
    T await_resume() const { return std::move(*m_state->value); }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

/// A webrtcbin action that answers through a GstPromise; the reply (a copy, or null on error
/// or interruption) and an error text arrive on the main thread.
struct PromiseReply {
    GstStructure* reply = nullptr;  // owned
    std::string error;
    PromiseReply() = default;
    PromiseReply(PromiseReply&& other) noexcept
        : reply(std::exchange(other.reply, nullptr)), error(std::move(other.error)) {}
    PromiseReply& operator=(PromiseReply&& other) noexcept {
        std::swap(reply, other.reply);
        std::swap(error, other.error);
        return *this;
    }
    ~PromiseReply() {
        if (reply)
            gst_structure_free(reply);
    }
};
/// A promise whose completion is delivered to `done` on the main thread.
GstPromise* newPromise(Completion<PromiseReply> done);

/// Emits a webrtcbin action that answers through a promise, and hands back its completion. Only
/// this owns the caller's reference to the promise and drops it at once: webrtcbin holds its own
/// while it works, and a reference kept here would keep every reply (a stats reply four times a
/// second is megabytes a minute).
template <class... Args>
Completion<PromiseReply> emitWithPromise(GstElement* element, const char* action, Args... args) {
    Completion<PromiseReply> done;
    GstPromise* promise = newPromise(done);
    g_signal_emit_by_name(element, action, args..., promise);
    gst_promise_unref(promise);
    return done;
}

/// Runs `pipeline` on the system clock from the engine-wide base time, so that timestamps made in
/// one pipeline of the engine hold in every other.
void useEngineClock(GstElement* pipeline, GstClockTime baseTime);

/// A bin from a launch description with ghost pads for its free ends; null and `error` on failure.
GstElement* parseBin(const std::string& description, std::string& error);

/// The text of a GError-bearing promise reply, if any.
std::string promiseError(const GstStructure* reply);

}  // namespace crivana::engine::gst
