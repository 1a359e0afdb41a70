#pragma once

// How often a baby station carries out what its parents ask of it.

#include "platform/clock.h"
#include "platform/result.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crivana {

/// What a parent's request changes on the baby station; each parent has at most one request of a
/// kind waiting.
enum class ControlKind { videoQuality, torch, displayMode, camera, stationRecording, parentRecording };

/// What a request of `kind` takes of its parent's limit, in plain requests: as much as it costs the
/// baby station, which is most for a movie writer started or finished (as measured by
/// bench/control_flood.py), then for an encoder set up again or a camera opened again.
int controlCost(ControlKind kind);

/// Carries out the parents' control requests on the baby station: for each parent `burst` plain
/// requests at once, then one every `interval`, and for the whole station one at a time. A request
/// that comes sooner waits, and a newer one of the same kind from the same parent takes its place,
/// so what is carried out in the end is what that parent asked for last; each parent has a limit of
/// its own.
class ControlRequestLimiter {
public:
    using Apply = std::function<QCoro::Task<Result<void>>()>;
    struct Limits {
        int burst = 5;
        Millis interval{500};
        /// A request still running after this long no longer holds the others back.
        Millis slow{15'000};
    };
    struct Context {
        Clock& clock;
        /// Runs a waiting request once its turn comes; the session lives until it ends.
        std::function<void(QCoro::Task<>)> detach;
        /// A request that waited failed: nobody waits for its result.
        std::function<void(ControlKind, const Error&)> failed;
        Limits limits = {};
    };
    explicit ControlRequestLimiter(Context context);
    ~ControlRequestLimiter();
    ControlRequestLimiter(const ControlRequestLimiter&) = delete;
    ControlRequestLimiter& operator=(const ControlRequestLimiter&) = delete;

    /// Carries the request out now, with its result, when the parent's limit allows and nothing else
    /// is being carried out; otherwise it waits (in place of an older one of its kind) and this
    /// succeeds at once.
    QCoro::Task<Result<void>> request(std::string parent, ControlKind kind, Apply apply);
    /// The parent left: what it asked for and has not had yet is dropped. Its limit stays.
    void forget(const std::string& parent);
    /// The session ended: nothing waits any more.
    void clear();

    /// Requests waiting, of every parent.
    std::size_t waiting() const;
    const Limits& limits() const { return m_context.limits; }

private:
    struct Waiting {
        ControlKind kind;
        Apply apply;
        std::uint64_t order;  // when its kind began to wait: the oldest goes first
    };
    struct Parent {
        /// The earliest time of the parent's next request but for the burst (its limit's clock).
        std::optional<Millis> next;
        std::vector<Waiting> waiting;
        std::size_t replaced = 0;  // not yet told in the log
        std::optional<Millis> toldAt;
    };

    bool allowed(const Parent& parent, ControlKind kind, Millis now) const;
    Millis allowedAt(const Parent& parent, ControlKind kind) const;
    void take(Parent& parent, ControlKind kind, Millis now);
    /// Starts the waiting request whose turn it is, or sets a timer for when one may go.
    void pump();
    QCoro::Task<Result<void>> run(Apply apply);
    QCoro::Task<> runWaiting(ControlKind kind, Apply apply);
    void finished(std::uint64_t run);
    void tellReplaced(const std::string& id, Parent& parent, Millis now);

    Context m_context;
    std::map<std::string, Parent> m_parents;
    std::uint64_t m_order = 0;
    std::uint64_t m_runs = 0;
    bool m_running = false;
    std::unique_ptr<Timer> m_wake;
    std::unique_ptr<Timer> m_slow;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace crivana
