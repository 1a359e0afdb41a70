#pragma once

#include "server/join_limiter.h"
#include "server/room_store.h"
#include "server/secrets.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace crivana::server {

/// Rooms kept in this process's memory, for a single server instance.
class MemoryRoomStore final : public RoomStore {
public:
    using Log = std::function<void(const std::string&)>;

    MemoryRoomStore(asio::any_io_executor executor, StoreLimits limits, Log log = {});
    ~MemoryRoomStore() override;

    /// Starts freeing peers that stopped polling, and the rooms they leave empty.
    void startExpiry();

    awaitable<Reply> join(const SignalRequest& request, std::string address) override;
    awaitable<Reply> poll(const SignalRequest& request, std::string address,
                          std::shared_ptr<ClientWatch> watch = {}) override;
    awaitable<Reply> send(const SignalRequest& request, std::string client) override;
    awaitable<Reply> hangup(const SignalRequest& request, std::string client) override;
    std::shared_ptr<const void> charge(std::size_t bytes) override;
    bool fits(std::size_t bytes) const override;
    awaitable<void> expire(std::chrono::steady_clock::time_point now) override {
        expireIdle(now);
        co_return;
    }
    void releaseAll() override;
    StoreStats stats() const override;

    /// Drops every peer silent for longer than the peer time-out; the expiry loop calls it.
    void expireIdle(std::chrono::steady_clock::time_point now);

private:
    struct Waiter;
    using Text = std::shared_ptr<const std::string>;
    struct Envelope {
        std::uint64_t seq;
        Text text;  // shared by every queue the message went to
        QueueClass cls;
        std::string key;
    };
    /// Tokens for sends: refilled at a steady rate up to a burst.
    struct SendBucket {
        double tokens = -1;
        std::chrono::steady_clock::time_point refilled;
        bool take(std::chrono::steady_clock::time_point now, double perSecond, double burst) {
            if (tokens < 0)
                tokens = burst;
            tokens =
                std::min(burst, tokens + std::chrono::duration<double>(now - refilled).count() * perSecond);
            refilled = now;
            if (tokens < 1)
                return false;
            tokens -= 1;
            return true;
        }
    };
    struct Member {
        std::string peerId;
        DeviceRole role;
        std::uint64_t incarnation;
        std::deque<Envelope> queue;
        std::uint64_t lastSeq = 0;  // of the last message queued for this peer
        std::chrono::steady_clock::time_point lastSeen;
        std::vector<std::shared_ptr<Waiter>> waiters;
        std::size_t queuedBytes = 0;
        SendBucket sends;
    };
    struct Room {
        std::vector<Member> members;  // in joining order
    };

    Member* find(const std::string& roomId, const std::string& peerId);
    Member* baby(Room& room);
    /// `knownWithoutKey`: the peer was a member (or just left) before, without a key.
    Reply admit(const SignalRequest& request, const std::string& client, bool knownWithoutKey);
    /// 403 when the peer id is bound to another key.
    std::optional<Reply> checkKey(const SignalRequest& request);
    bool knownWithoutKey(const SignalRequest& request) const;
    std::string roomTag(const std::string& roomId) const;
    /// The message as text, counted against the memory budget, and against its client's share, for as
    /// long as any queue holds it.
    Text keep(std::string message, const std::string& client);
    bool enqueue(const std::string& roomId, Member& member, const Text& text, const QueueEntryKind& kind);
    /// A notice of the server's own (ready, hangup), made on behalf of `client`.
    bool enqueueNotice(const std::string& roomId, Member& member, const char* type, const Member& from,
                       const std::string& client, Json payload = {});
    void removeMember(const std::string& roomId, const std::string& peerId, bool tellOthers,
                      const std::string& client);
    Reply pollReply(const std::string& roomId, const std::string& peerId, std::int64_t since);
    /// 503 or 429 when a message of `size` bytes from `client` would go over a budget.
    std::optional<Reply> overBudget(std::size_t size, const std::string& client);
    static Json serverMessage(const char* type, const std::string& roomId, const Member& from,
                              Json payload = {});

    asio::any_io_executor m_executor;
    StoreLimits m_limits;
    Log m_log;
    JoinLimiter m_joins;
    JoinLimiter m_misses;  // service-wide, one key
    struct PeerKey {
        std::string key;
        std::chrono::steady_clock::time_point lastUsed;
    };
    std::unordered_map<std::string, PeerKey> m_keys;  // by peer id
    std::string m_tagKey = newTagKey();
    LimitedLog m_limitedLog{m_log};
    std::unordered_map<std::string, Room> m_rooms;
    std::unordered_map<std::string, std::string> m_roomOfPeer;
    std::uint64_t m_incarnations = 0;
    std::uint64_t m_lastSeq;
    std::size_t m_heldPolls = 0;
    std::unique_ptr<asio::steady_timer> m_expiryTimer;
    std::shared_ptr<std::size_t> m_bytes = std::make_shared<std::size_t>(0);
    std::shared_ptr<std::unordered_map<std::string, std::size_t>> m_clientBytes =
        std::make_shared<std::unordered_map<std::string, std::size_t>>();
    // Peers that said goodbye, by room and peer id: a poll still on its way must not bring them back.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_departed;
};

}  // namespace crivana::server
