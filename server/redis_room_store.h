#pragma once

#include "server/redis_connection.h"
#include "server/room_scripts.h"
#include "server/room_store.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace crivana::server {

/// Rooms kept in Redis, shared by every server instance that uses the same Redis. Each room's keys
/// carry the room in a hash tag (crv:{123456}:…) and every change to a room is one Lua script, so
/// the room rules hold whichever instance a request reaches. Counters that span rooms (the join
/// limits, the service-wide brake, the queued bytes) are keys of their own. A held poll waits on
/// this instance and is woken through a Redis channel when a message for its peer arrives anywhere.
class RedisRoomStore final : public RoomStore {
public:
    using Log = std::function<void(const std::string&)>;

    RedisRoomStore(asio::any_io_executor executor, StoreLimits limits, RedisAddress address, Log log = {});
    ~RedisRoomStore() override;

    /// Connects, and keeps reconnecting with a growing pause while Redis is away; also starts freeing
    /// peers that stopped polling.
    void start();
    /// Completes once connected (or throws RedisUnavailable after `timeout`); for tests and start-up.
    awaitable<void> waitConnected(std::chrono::milliseconds timeout);

    awaitable<Reply> join(const SignalRequest& request, std::string client) override;
    awaitable<Reply> poll(const SignalRequest& request, std::string client,
                          std::shared_ptr<ClientWatch> watch = {}) override;
    awaitable<Reply> send(const SignalRequest& request, std::string client) override;
    awaitable<Reply> hangup(const SignalRequest& request, std::string client) override;
    std::shared_ptr<const void> charge(std::size_t bytes) override;
    bool fits(std::size_t bytes) const override;
    awaitable<void> expire(std::chrono::steady_clock::time_point now) override;
    awaitable<StoreStats> measure() override;
    void releaseAll() override;
    StoreStats stats() const override;

private:
    struct Waiter;
    awaitable<void> supervise();
    awaitable<void> connectOnce();
    void wake(const std::string& roomId, const std::string& peerId);
    void wakeAll();
    awaitable<RedisValue> script(const std::string& name, const std::string& key,
                                 const std::vector<std::string>& args);
    /// Sends a script without waiting for its answer.
    void fireScript(const std::string& name, const std::string& key, const std::vector<std::string>& args);
    awaitable<bool> admitWindow(const std::string& key, std::size_t limit);
    awaitable<Reply> admit(const SignalRequest& request, const std::string& client);
    /// Notes in the index of peers that the peer was heard of now.
    void heard(const std::string& roomId, const std::string& peerId);
    awaitable<void> forget(const std::string& roomId, const std::string& peerId);
    /// The arguments of room script `script` with those every room script starts with set; what it
    /// queues counts against `client`'s share.
    ScriptArgs roomArgs(std::string_view script, const std::string& roomId, const std::string& client,
                        long long shift = 0) const;
    /// The same for a script that acts for `request`'s peer in `roomId`: it checks the request's key there.
    ScriptArgs requestArgs(std::string_view script, const SignalRequest& request, const std::string& roomId,
                           const std::string& client) const;
    /// The refusal a room script answered for a request that may not act as its peer id, if it did.
    std::optional<Reply> refusal(const RedisValue& answer, const std::string& roomId);
    Reply unavailable(const std::string& why);

    asio::any_io_executor m_executor;
    StoreLimits m_limits;
    RedisAddress m_address;
    Log m_log;
    std::shared_ptr<RedisConnection> m_commands;
    std::shared_ptr<RedisConnection> m_messages;
    std::map<std::string, std::string> m_sha;  // script name -> SHA1 loaded in Redis
    std::unique_ptr<asio::steady_timer> m_retry;
    std::unique_ptr<asio::steady_timer> m_expiryTimer;
    bool m_stopping = false;
    bool m_up = false;
    std::unordered_map<std::string, std::vector<std::weak_ptr<Waiter>>> m_waiters;  // by room and peer
    std::size_t m_heldPolls = 0;
    std::shared_ptr<std::size_t> m_answerBytes =
        std::make_shared<std::size_t>(0);  // answers being written here, connections, requests being read
    std::string m_reconcileCursor = "0";
    StoreStats m_measured;
    std::string m_tagKey;
    LimitedLog m_limitedLog{m_log};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace crivana::server
