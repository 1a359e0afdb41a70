#pragma once

// Which station a peer id belongs to, kept in Redis: each id is bound to the key its station sent
// when it was admitted ("" for a station that sent none), and a request for the id must bring it.

#include "server/redis_connection.h"
#include "server/room_store.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace crivana::server {

class RedisPeerKeys {
public:
    /// `commands` gives the connection of the moment (a new one after Redis comes back).
    explicit RedisPeerKeys(std::function<std::shared_ptr<RedisConnection>()> commands)
        : m_commands(std::move(commands)) {}

    /// None when the request may act as its peer id, else the refusal. Throws on a Redis error.
    awaitable<std::optional<Reply>> check(const SignalRequest& request);
    /// Binds a peer id to its key ("" marks a station without one) unless it is bound; false if it was.
    awaitable<bool> bind(const std::string& peerId, const std::string& peerKey);
    /// A Redis that comes back may have lost its bindings: each peer is checked there again.
    void forgetChecked() { m_checked.clear(); }
    /// Drops what was checked too long ago to be reused.
    void prune(std::chrono::steady_clock::time_point now);

private:
    struct Checked {
        std::string key;
        std::chrono::steady_clock::time_point at;
    };
    std::function<std::shared_ptr<RedisConnection>()> m_commands;
    std::unordered_map<std::string, Checked> m_checked;  // by peer: keys Redis confirmed lately
};

}  // namespace crivana::server
