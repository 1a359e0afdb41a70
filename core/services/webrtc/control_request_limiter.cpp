#include "services/webrtc/control_request_limiter.h"

#include "platform/logging.h"

#include <algorithm>

namespace crivana {

namespace {
/// A parent that keeps asking faster than its limit is told in the log once, then this often.
constexpr Millis kTellEvery{60'000};
}  // namespace

int controlCost(ControlKind kind) {
    switch (kind) {
        case ControlKind::stationRecording:
            return 8;  // a file begun or finished every 2 s cost a flood 5.4 % of a core; every 4 s, 2.6 %
        case ControlKind::videoQuality:
        case ControlKind::camera:
            return 2;
        default:  // a plain control (the torch, the screen mode, a recording slot)
            return 1;
    }
}

ControlRequestLimiter::ControlRequestLimiter(Context context) : m_context(std::move(context)) {
    m_context.limits.burst = std::max(1, m_context.limits.burst);
    m_context.limits.interval = std::max(Millis(1), m_context.limits.interval);
}

ControlRequestLimiter::~ControlRequestLimiter() {
    *m_alive = false;
}

// The parent's limit is one clock reading: a request may go once `next` is no further away than
// what is left of the burst after it, and each moves it on from the later of it and now by as many
// intervals as it costs.
Millis ControlRequestLimiter::allowedAt(const Parent& parent, ControlKind kind) const {
    if (!parent.next)
        return Millis::min();
    const int cost = std::min(controlCost(kind), m_context.limits.burst);
    return *parent.next - m_context.limits.interval * (m_context.limits.burst - cost);
}

bool ControlRequestLimiter::allowed(const Parent& parent, ControlKind kind, Millis now) const {
    return now >= allowedAt(parent, kind);
}

void ControlRequestLimiter::take(Parent& parent, ControlKind kind, Millis now) {
    parent.next = std::max(parent.next.value_or(now), now) + m_context.limits.interval * controlCost(kind);
}

QCoro::Task<Result<void>> ControlRequestLimiter::request(std::string id, ControlKind kind, Apply apply) {
    const Millis now = m_context.clock.elapsed();
    Parent& parent = m_parents[id];
    if (!m_running && parent.waiting.empty() && allowed(parent, kind, now)) {
        take(parent, kind, now);
        co_return co_await run(std::move(apply));
    }
    auto same = std::find_if(parent.waiting.begin(), parent.waiting.end(),
                             [kind](const Waiting& waiting) { return waiting.kind == kind; });
    if (same != parent.waiting.end()) {
        same->apply = std::move(apply);
        ++parent.replaced;
        tellReplaced(id, parent, now);
    } else {
        parent.waiting.push_back(Waiting{kind, std::move(apply), m_order++});
    }
    pump();
    co_return Result<void>{};
}

void ControlRequestLimiter::tellReplaced(const std::string& id, Parent& parent, Millis now) {
    if (parent.toldAt && now - *parent.toldAt < kTellEvery)
        return;
    logDebug("Control requests of " + id + " come faster than " +
             std::to_string(1000 / m_context.limits.interval.count()) +
             " a second: " + std::to_string(parent.replaced) + " replaced by a newer one before their turn");
    parent.replaced = 0;
    parent.toldAt = now;
}

void ControlRequestLimiter::pump() {
    if (m_running)
        return;
    const Millis now = m_context.clock.elapsed();
    Parent* first = nullptr;
    std::optional<Millis> wake;
    for (auto& [id, parent] : m_parents) {
        if (parent.waiting.empty())
            continue;
        const ControlKind kind = parent.waiting.front().kind;
        if (!allowed(parent, kind, now)) {
            wake = std::min(wake.value_or(allowedAt(parent, kind)), allowedAt(parent, kind));
            continue;
        }
        if (!first || parent.waiting.front().order < first->waiting.front().order)
            first = &parent;
    }
    if (first) {
        // Its oldest kind goes; a kind asked again meanwhile kept that place with its newest request.
        Waiting next = std::move(first->waiting.front());
        first->waiting.erase(first->waiting.begin());
        take(*first, next.kind, now);
        m_context.detach(runWaiting(next.kind, std::move(next.apply)));
        return;
    }
    if (!wake)
        return;
    m_wake = m_context.clock.singleShot(std::max(Millis(0), *wake - now), [this] { pump(); });
}

QCoro::Task<Result<void>> ControlRequestLimiter::run(Apply apply) {
    const std::uint64_t id = ++m_runs;
    m_running = true;
    m_slow = m_context.clock.singleShot(m_context.limits.slow, [this, id] {
        logDebug("Control request slow: still running after " +
                 std::to_string(m_context.limits.slow.count() / 1000) + " s; the next ones go ahead");
        finished(id);
    });
    const std::weak_ptr<bool> alive = m_alive;
    // `apply` lives in this frame until its task ends: what it holds stays valid for the task.
    auto result = co_await apply();
    if (auto still = alive.lock(); still && *still)
        finished(id);
    co_return result;
}

QCoro::Task<> ControlRequestLimiter::runWaiting(ControlKind kind, Apply apply) {
    const std::weak_ptr<bool> alive = m_alive;
    auto result = co_await run(std::move(apply));
    if (auto still = alive.lock(); still && *still && !result && m_context.failed)
        m_context.failed(kind, result.error());
}

void ControlRequestLimiter::finished(std::uint64_t run) {
    if (run != m_runs || !m_running)
        return;  // one that was too slow: the ones after it went ahead already
    m_running = false;
    if (m_slow)
        m_slow->stop();
    pump();
}

void ControlRequestLimiter::forget(const std::string& parent) {
    if (auto found = m_parents.find(parent); found != m_parents.end())
        found->second.waiting.clear();
}

void ControlRequestLimiter::clear() {
    for (auto& [id, parent] : m_parents)
        parent.waiting.clear();
    if (m_wake)
        m_wake->stop();
}

std::size_t ControlRequestLimiter::waiting() const {
    std::size_t count = 0;
    for (const auto& [id, parent] : m_parents)
        count += parent.waiting.size();
    return count;
}

}  // namespace crivana
