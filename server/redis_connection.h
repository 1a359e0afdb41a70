#pragma once

#include "platform/result.h"
#include "server/asio.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct redisAsyncContext;

namespace crivana::server {

/// Where Redis listens: "unix:///run/redis/redis.sock" or "tcp://host:6379".
struct RedisAddress {
    std::string unixPath;
    std::string host;
    int port = 6379;
    std::string describe() const;
};
Result<RedisAddress> parseRedisAddress(const std::string& uri);

/// A reply, copied out of hiredis's own structure.
struct RedisValue {
    enum class Type { nil, integer, string, array, status, error } type = Type::nil;
    long long integer = 0;
    std::string text;  // string, status and error
    std::vector<RedisValue> elements;
    bool isError() const { return type == Type::error; }
};

/// Thrown when Redis cannot answer: not connected, the connection dropped, or no answer in time.
struct RedisUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// One hiredis connection driven by the server's event loop (no thread of its own). Commands are
/// pipelined; one that gets no answer within the time-out closes the connection, so no caller waits
/// for a Redis that hangs.
class RedisConnection : public std::enable_shared_from_this<RedisConnection> {
public:
    using Closed = std::function<void(const std::string& why)>;

    static std::shared_ptr<RedisConnection> create(asio::any_io_executor executor, RedisAddress address,
                                                   std::chrono::milliseconds replyTimeout, Closed closed);
    ~RedisConnection();

    /// Completes once connected; throws RedisUnavailable when the connection cannot be made.
    awaitable<void> connect();
    bool connected() const;
    /// A command; an error reply comes back as a value of type error.
    awaitable<RedisValue> command(const std::vector<std::string>& args);
    /// A command whose answer nobody waits for (it still goes in order with the others).
    void fire(const std::vector<std::string>& args);
    /// SUBSCRIBE: every message on the channel reaches `onMessage` until the connection closes.
    void subscribe(const std::string& channel, std::function<void(const std::string&)> onMessage);
    /// Drops the connection; pending commands fail.
    void close();

    struct Operation {
        virtual ~Operation() = default;
        virtual void complete(std::optional<RedisValue> value) = 0;  // none: Redis did not answer
    };

private:
    struct Io;
    static void replied(redisAsyncContext* context, void* reply, void* data);
    static void message(redisAsyncContext* context, void* reply, void* data);
    RedisConnection(asio::any_io_executor executor, RedisAddress address,
                    std::chrono::milliseconds replyTimeout, Closed closed);
    void send(std::vector<std::string> args, std::unique_ptr<Operation> operation);
    void watch();

    asio::any_io_executor m_executor;
    RedisAddress m_address;
    std::chrono::milliseconds m_replyTimeout;
    Closed m_closed;
    std::shared_ptr<Io> m_io;
    std::deque<std::chrono::steady_clock::time_point> m_sent;  // of commands awaiting their reply, in order
    std::unique_ptr<asio::steady_timer> m_watchdog;
    std::function<void(const std::string&)> m_onMessage;
};

}  // namespace crivana::server
