#pragma once

#include "server/asio.h"
#include "server/signal_request.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace crivana::server {

/// What the client gets: an HTTP status and a JSON object.
struct Reply {
    unsigned status = 200;
    Json body;
    unsigned retryAfterSeconds = 0;  // a Retry-After header when set
    /// The body as text, when the store wrote it itself (a poll's messages are kept as text).
    std::string text;

    static Reply ok(Json body = Json{{"ok", true}}) { return {200, std::move(body)}; }
    static Reply error(unsigned status, std::string message, unsigned retryAfterSeconds = 0) {
        return {status, Json{{"ok", false}, {"error", std::move(message)}}, retryAfterSeconds};
    }
};

/// A held request's connection: the server marks it gone when the client hangs up meanwhile.
struct ClientWatch {
    bool gone = false;
    std::function<void()> onGone;  // set by whoever holds the request
    /// What the answer costs against the memory budget, held until it is written.
    std::shared_ptr<const void> answerCharge;
};

struct StoreLimits {
    std::size_t maxQueuedPerPeer = 256;
    std::size_t maxQueuedBytesPerPeer = 2 * 1024 * 1024;
    /// All queued messages and answers being written together; past it sends get 503 and the server
    /// stays up.
    std::size_t maxMemoryBytes = std::size_t(1024) * 1024 * 1024;
    /// What the messages one client address sent (or caused) may hold of it; past it its sends get 429.
    std::size_t maxMemoryBytesPerClient = std::size_t(64) * 1024 * 1024;
    /// Messages a peer may send: a steady rate, and a burst (a new connection's candidates).
    double sendsPerSecond = 50;
    double sendBurst = 200;
    std::size_t maxParentsPerRoom = 8;
    /// New memberships per client address per minute; a PIN must not be guessable by trying them all.
    std::size_t joinsPerMinute = 30;
    /// Parent joins into rooms without a baby station per minute, service-wide; past it they are
    /// refused for everyone while joins into live rooms and known peers go on.
    std::size_t missesPerMinute = 600;
    std::size_t maxMessagesPerPoll = 100;
    /// One poll's answer; what does not fit comes with the next poll (one message always fits).
    std::size_t maxAnswerBytes = 256 * 1024;
    std::chrono::milliseconds pollHold{20'000};
    std::chrono::milliseconds peerTimeout{40'000};
};

struct StoreStats {
    std::size_t rooms = 0;
    std::size_t peers = 0;
    std::size_t heldPolls = 0;
    std::size_t queuedBytes = 0;
};

/// One log line of a kind per pause at most, then one that says how many were held back: a flood
/// must not fill the disk.
class LimitedLog {
public:
    explicit LimitedLog(std::function<void(const std::string&)> log) : m_log(std::move(log)) {}
    void operator()(const std::string& kind, const std::string& line);

private:
    struct Logged {
        std::chrono::steady_clock::time_point last;
        std::size_t suppressed = 0;
    };
    std::function<void(const std::string&)> m_log;
    std::unordered_map<std::string, Logged> m_logged;
};

/// How long to hold one poll: a little under `hold` at random, so holds that began together (after a
/// restart or an outage ended them all at once) do not all end together every time again.
std::chrono::milliseconds holdFor(std::chrono::milliseconds hold);

/// Adds `bytes` to `counter` for as long as the result is held.
std::shared_ptr<const void> holdBytes(std::shared_ptr<std::size_t> counter, std::size_t bytes);

/// Whether a message is a baby station's alert or report, which no other sender's message crowds out.
bool isBabyReport(DeviceRole sender, const Json& message);

/// How a queued message stands when its queue is full. Another sender's message gives way to a baby
/// station's report or a server notice; an older report gives way to a newer one of its type; a newer
/// notice replaces an older one of its type from the same peer. Nothing else is dropped.
enum class QueueClass { plain, report, notice };
struct QueueEntryKind {
    QueueClass cls = QueueClass::plain;
    std::string key;  // report: its type; notice: its type and the peer it names
};
QueueEntryKind reportKind(const Json& message);
QueueEntryKind noticeKind(const std::string& type, const std::string& fromPeerId);
/// A sent message as its addressees get it, with the sender as the server knows it.
Json envelope(const SignalRequest& request, DeviceRole sender);

/// The rooms and their message queues. Everything runs on the server's one event loop; a store shared
/// by several server instances keeps the same contract.
class RoomStore {
public:
    virtual ~RoomStore() = default;

    /// `client` is what the per-client limits count by (taken as a copy: it must outlive every wait).
    virtual awaitable<Reply> join(const SignalRequest& request, std::string client) = 0;
    /// Holds the poll until a message for the peer arrives or the hold time ends.
    virtual awaitable<Reply> poll(const SignalRequest& request, std::string client,
                                  std::shared_ptr<ClientWatch> watch = {}) = 0;
    virtual awaitable<Reply> send(const SignalRequest& request, std::string client) = 0;
    virtual awaitable<Reply> hangup(const SignalRequest& request, std::string client) = 0;
    /// Drops every peer silent for longer than the peer time-out at `now`, telling the others.
    virtual awaitable<void> expire(std::chrono::steady_clock::time_point now) = 0;
    /// The figures as they stand now (a shared store counts across instances).
    virtual awaitable<StoreStats> measure() { co_return stats(); }
    /// Counts `bytes` this process holds for a client (an answer being written, a connection, a request
    /// being read) against the memory budget for as long as the result is held.
    virtual std::shared_ptr<const void> charge(std::size_t bytes) = 0;
    /// Whether `bytes` more fit the memory budget beside what this process holds now.
    virtual bool fits(std::size_t bytes) const = 0;
    /// Ends every held poll, for shutdown.
    virtual void releaseAll() = 0;
    virtual StoreStats stats() const = 0;
};

}  // namespace crivana::server
