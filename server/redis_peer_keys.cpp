#include "server/redis_peer_keys.h"

#include "server/redis_keys.h"
#include "server/secrets.h"

namespace crivana::server {

using namespace redis;

namespace {
// Far below kKeyMemory: a binding checked this recently cannot have expired since.
constexpr auto kCheckedReuse = std::chrono::seconds(60);
}  // namespace

awaitable<std::optional<Reply>> RedisPeerKeys::check(const SignalRequest& request) {
    // A binding lives for minutes and is only ever refreshed, so a match seen here a moment ago still
    // holds: most requests go to Redis once instead of twice.
    const auto now = std::chrono::steady_clock::now();
    if (auto seen = m_checked.find(request.peerId); seen != m_checked.end()) {
        if (request.peerKey && now - seen->second.at < kCheckedReuse &&
            tokensEqual(*request.peerKey, seen->second.key))
            co_return std::nullopt;
        m_checked.erase(seen);
    }
    const std::shared_ptr<RedisConnection> commands = m_commands();
    const std::string key = "crv:pk:" + request.peerId;
    // Read and kept for another while in one step.
    const std::vector<std::string> get{"GETEX", key, "PX", memoryMs()};
    const RedisValue bound = co_await commands->command(get);
    if (bound.isError())
        throw std::runtime_error("peer key lookup: " + bound.text);
    if (bound.type == RedisValue::Type::string) {
        // Empty: a station that was admitted without a key, served as before; nobody claims its id.
        if (bound.text.empty())
            co_return std::nullopt;
        if (!request.peerKey || !tokensEqual(*request.peerKey, bound.text))
            co_return Reply::error(403, "this peer id belongs to another station");
        m_checked[request.peerId] = Checked{bound.text, now};
        co_return std::nullopt;
    }
    // No binding. For a peer that is no member, the admission binds it (or marks it keyless). A member
    // whose binding Redis lost (eviction, an old snapshot) is bound again by its next keyed request;
    // until then a request without a key is not served as the member.
    const std::vector<std::string> isMember{"HEXISTS", roomKey(request.roomId), request.peerId};
    const RedisValue member = co_await commands->command(isMember);
    if (member.isError())
        throw std::runtime_error("peer lookup: " + member.text);
    if (integerOf(member) == 0)
        co_return std::nullopt;
    if (!request.peerKey)
        co_return Reply::error(403, "this peer id belongs to another station");
    if (co_await bind(request.peerId, *request.peerKey))
        co_return std::nullopt;
    // Another request bound it a moment ago: compare with that binding.
    co_return co_await check(request);
}

awaitable<bool> RedisPeerKeys::bind(const std::string& peerId, const std::string& peerKey) {
    const std::vector<std::string> setOnce{"SET", "crv:pk:" + peerId, peerKey, "NX", "PX", memoryMs()};
    const RedisValue set = co_await m_commands()->command(setOnce);
    if (set.isError())
        throw std::runtime_error("peer key binding: " + set.text);
    co_return set.type != RedisValue::Type::nil;
}

void RedisPeerKeys::prune(std::chrono::steady_clock::time_point now) {
    std::erase_if(m_checked, [now](const auto& entry) { return now - entry.second.at >= kCheckedReuse; });
}

}  // namespace crivana::server
