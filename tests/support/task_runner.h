#pragma once

#include "qt_test_support.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace crivana::test {

/// The outcome of a task started with `start`, filled in when the task completes.
template <class T>
struct Pending {
    std::optional<T> value;
    bool done() const { return value.has_value(); }
};

template <class T>
QCoro::Task<> fill(QCoro::Task<T> task, std::shared_ptr<Pending<T>> pending) {
    pending->value.emplace(co_await std::move(task));
}

inline QCoro::Task<> fillVoid(QCoro::Task<> task, std::shared_ptr<Pending<bool>> pending) {
    co_await std::move(task);
    pending->value.emplace(true);
}

/// Starts a task without waiting for it.
template <class T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T>&& task) {
    auto pending = std::make_shared<Pending<T>>();
    fill(std::move(task), pending);
    return pending;
}

inline std::shared_ptr<Pending<bool>> start(QCoro::Task<>&& task) {
    auto pending = std::make_shared<Pending<bool>>();
    fillVoid(std::move(task), pending);
    return pending;
}

/// Runs the event loop until the task completes (real time, at most `timeoutMs`); none when it did not.
template <class T>
std::optional<T> finish(QCoro::Task<T>&& task, int timeoutMs = 10'000) {
    auto pending = start(std::move(task));
    runUntil([&] { return pending->done(); }, timeoutMs);
    return std::move(pending->value);
}

inline bool finish(QCoro::Task<>&& task, int timeoutMs = 10'000) {
    auto pending = start(std::move(task));
    return runUntil([&] { return pending->done(); }, timeoutMs);
}

}  // namespace crivana::test
