#include "server/redis_room_store.h"

#include "server/secrets.h"

#include <charconv>
#include <set>

namespace crivana::server {

using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr auto kKeyMemory = std::chrono::minutes(10);
constexpr long long kDepartureMs = 60'000;
constexpr unsigned kJoinRetryAfter = 60;
constexpr unsigned kMissRetryAfter = 10;
constexpr unsigned kUnavailableRetryAfter = 2;
// What a queued message costs in Redis besides its text: its entries in the room's hashes and lists.
constexpr std::size_t kEntryOverhead = 96;
constexpr auto kReplyTimeout = std::chrono::milliseconds(2000);
// Far below kKeyMemory: a binding checked this recently cannot have expired since.
constexpr auto kVerifiedKeyReuse = std::chrono::seconds(60);
constexpr const char* kWakeChannel = "crv:wake";
constexpr const char* kQueuedBytes = "crv:bytes";
constexpr const char* kSeenIndex = "crv:seen";  // "room\npeer" by the time it was last heard of

// Shared by every room script. KEYS[1] is the room's member hash, crv:{room}:m; the room's other keys
// share its prefix and hash slot. ARGV[1..6]: room, key lifetime (ms), queue limits (messages, bytes),
// the cost of an entry, the wake channel.
constexpr const char* kRoomLua = R"LUA(
local room = ARGV[1]
local ttl = tonumber(ARGV[2])
local maxCount = tonumber(ARGV[3])
local maxBytes = tonumber(ARGV[4])
local overhead = tonumber(ARGV[5])
local wakeChannel = ARGV[6]
local prefix = string.sub(KEYS[1], 1, -2)
local M, O, SEEN, QB, TXT, REF = KEYS[1], prefix .. 'o', prefix .. 'seen', prefix .. 'qb', prefix .. 'txt', prefix .. 'ref'
local delta = 0

local function num(n) return string.format('%.0f', n) end
local function seqOf(item) return tonumber(string.match(item, '^%d+')) end
local function textOf(item) return redis.call('HGET', TXT, string.match(item, '^%d+')) or '' end

-- Sequence numbers only grow, even across a room freed and made again: Redis's clock in microseconds.
local function nextSeq()
  local t = redis.call('TIME')
  local now = tonumber(t[1]) * 1000000 + tonumber(t[2])
  local last = tonumber(redis.call('GET', prefix .. 'seq') or '0')
  local s = math.max(last + 1, now)
  redis.call('SET', prefix .. 'seq', num(s), 'PX', ttl)
  return s
end

local function release(item)
  local s = string.match(item, '^%d+')
  if redis.call('HINCRBY', REF, s, -1) <= 0 then
    local text = redis.call('HGET', TXT, s)
    if text then delta = delta - #text - overhead end
    redis.call('HDEL', TXT, s)
    redis.call('HDEL', REF, s)
  end
end

local function push(peer, s, size, kept)
  local q = prefix .. 'q:' .. peer
  local n = redis.call('LLEN', q)
  local bytes = tonumber(redis.call('HGET', QB, peer) or '0')
  local function full() return n >= maxCount or bytes + size > maxBytes end
  -- A baby station's reports and the server's notices make room by dropping another sender's message.
  while kept and full() do
    local dropped = false
    for _, item in ipairs(redis.call('LRANGE', q, 0, -1)) do
      if string.sub(item, -1) ~= 'k' then
        bytes = bytes - #textOf(item)
        redis.call('LREM', q, 1, item)
        release(item)
        n = n - 1
        dropped = true
        break
      end
    end
    if not dropped then break end
  end
  if full() and not (kept and n < 2 * maxCount) then
    redis.call('HSET', QB, peer, bytes)
    return false
  end
  redis.call('RPUSH', q, s .. (kept and 'k' or ''))
  redis.call('PEXPIRE', q, ttl)
  redis.call('HSET', QB, peer, bytes + size)
  redis.call('PUBLISH', wakeChannel, room .. '\n' .. peer)
  return true
end

-- One text, however many queues take it.
local function deliver(peers, text, kept)
  local s = num(nextSeq())
  local taken = 0
  for _, p in ipairs(peers) do
    if push(p, s, #text, kept) then taken = taken + 1 end
  end
  if taken > 0 then
    redis.call('HSET', TXT, s, text)
    redis.call('HSET', REF, s, taken)
    delta = delta + #text + overhead
  end
  return taken
end

local function roleOf(peer) return redis.call('HGET', M, peer) end
local function members() return redis.call('ZRANGE', O, 0, -1) end
local function babyPeer()
  for _, p in ipairs(members()) do
    if roleOf(p) == 'baby' then return p end
  end
  return nil
end
local function notice(kind, from, fromRole, payload)
  local text = '{"type":"' .. kind .. '","roomId":' .. cjson.encode(room) .. ',"fromRole":"' .. fromRole ..
               '","fromPeerId":' .. cjson.encode(from)
  if payload then text = text .. ',"payload":' .. payload end
  return text .. '}'
end
local function removeMember(peer)
  local role = roleOf(peer)
  if not role then return false end
  redis.call('HDEL', M, peer)
  redis.call('ZREM', O, peer)
  redis.call('ZREM', SEEN, peer)
  local q = prefix .. 'q:' .. peer
  for _, item in ipairs(redis.call('LRANGE', q, 0, -1)) do release(item) end
  redis.call('DEL', q, prefix .. 'tb:' .. peer)
  redis.call('HDEL', QB, peer)
  local others = members()
  if #others > 0 then deliver(others, notice('hangup', peer, role), true) end
  if redis.call('HLEN', M) == 0 then redis.call('DEL', M, O, SEEN, QB, TXT, REF, prefix .. 'inc') end
  return true
end
-- Idle rooms go by themselves.
local function touch()
  for _, k in ipairs({M, O, SEEN, QB, TXT, REF, prefix .. 'inc'}) do redis.call('PEXPIRE', k, ttl) end
end
)LUA";

// ARGV[7..]: peer, role, now (ms), parents allowed, a join into a room without a baby station allowed.
constexpr const char* kJoinLua = R"LUA(
local peer, role, now, maxParents = ARGV[7], ARGV[8], ARGV[9], tonumber(ARGV[10])
local r = roleOf(peer)
if r and r ~= role then removeMember(peer); r = nil end
if not r then
  local baby = babyPeer()
  if role == 'baby' and baby then touch(); return {409, num(delta), 'room already has a baby station'} end
  if role == 'parent' then
    local parents = 0
    for _, p in ipairs(members()) do
      if roleOf(p) == 'parent' then parents = parents + 1 end
    end
    if parents >= maxParents then touch(); return {409, num(delta), 'room is full'} end
    if not baby and ARGV[11] ~= '1' then touch(); return {1, num(delta), 'miss'} end
  end
  redis.call('HSET', M, peer, role)
  redis.call('ZADD', O, redis.call('INCR', prefix .. 'inc'), peer)
  redis.call('DEL', prefix .. 'gone:' .. peer)
end
redis.call('ZADD', SEEN, now, peer)
-- Whoever arrives, each parent-baby pair in the room hears of the other again.
local baby = babyPeer()
if baby then
  for _, p in ipairs(members()) do
    if roleOf(p) == 'parent' and (role ~= 'parent' or p == peer) then
      deliver({baby}, notice('ready', p, 'parent', '{"parentPeerId":' .. cjson.encode(p) .. '}'), true)
      deliver({p}, notice('ready', baby, 'baby', '{"babyPeerId":' .. cjson.encode(baby) .. '}'), true)
    end
  end
end
touch()
return {200, num(delta)}
)LUA";

// ARGV[7..]: peer, role, cursor, now (ms), most messages, "after" for the second look of a held poll.
// Answers {200, delta, cursor, texts...}, {410, delta} for a peer that hung up, {1, delta} to admit.
constexpr const char* kPollLua = R"LUA(
local peer, role, since, now, most, after = ARGV[7], ARGV[8], ARGV[9], ARGV[10], tonumber(ARGV[11]), ARGV[12] == 'after'
local r = roleOf(peer)
if not r then
  if after then return {200, num(delta), since} end
  if redis.call('EXISTS', prefix .. 'gone:' .. peer) == 1 then return {410, num(delta)} end
  return {1, num(delta)}
end
if r ~= role and not after then return {1, num(delta)} end
redis.call('ZADD', SEEN, now, peer)
-- The cursor acknowledges everything up to it.
local q = prefix .. 'q:' .. peer
local acked = tonumber(since) or 0
local bytes = tonumber(redis.call('HGET', QB, peer) or '0')
while true do
  local head = redis.call('LINDEX', q, 0)
  if not head or seqOf(head) > acked then break end
  bytes = bytes - #textOf(head)
  redis.call('LPOP', q)
  release(head)
end
redis.call('HSET', QB, peer, math.max(bytes, 0))
local out = {200, 0, since}
for _, item in ipairs(redis.call('LRANGE', q, 0, most - 1)) do
  table.insert(out, textOf(item))
  out[3] = string.match(item, '^%d+')
end
out[2] = num(delta)
touch()
return out
)LUA";

// ARGV[7..]: peer, addressee ('' for everyone else), the text as from a baby station, as from a parent,
// whether it is a baby station's report, now (ms), sends per second, burst.
constexpr const char* kSendLua = R"LUA(
local peer, to = ARGV[7], ARGV[8]
local role = roleOf(peer)
if not role then return {403, num(delta)} end
local now = tonumber(ARGV[12])
redis.call('ZADD', SEEN, now, peer)
local tb = prefix .. 'tb:' .. peer
local rate, burst = tonumber(ARGV[13]), tonumber(ARGV[14])
local state = redis.call('HMGET', tb, 'tokens', 'at')
local tokens = tonumber(state[1]) or burst
local at = tonumber(state[2]) or now
tokens = math.min(burst, tokens + math.max(0, now - at) / 1000 * rate)
local allowed = tokens >= 1
if allowed then tokens = tokens - 1 end
redis.call('HSET', tb, 'tokens', tostring(tokens), 'at', num(now))
redis.call('PEXPIRE', tb, ttl)
if not allowed then touch(); return {429, num(delta)} end
local text = role == 'baby' and ARGV[9] or ARGV[10]
local kept = role == 'baby' and ARGV[11] == '1'
local delivered = 0
if to ~= '' then
  if roleOf(to) then
    if deliver({to}, text, kept) == 0 then touch(); return {430, num(delta)} end
    delivered = 1
  end
else
  local others = {}
  for _, p in ipairs(members()) do
    if p ~= peer then table.insert(others, p) end
  end
  if #others > 0 then delivered = deliver(others, text, kept) end
end
touch()
return {200, num(delta), delivered}
)LUA";

// ARGV[7..]: peer, how ('hangup': leaves, and a late poll gets 410 for a while; 'move': to another
// room; 'expire': only if silent since the cutoff; 'notice': tells one addressee only), its argument.
// Answers {0} not a member, {1} done, {2} not silent.
constexpr const char* kLeaveLua = R"LUA(
local peer, how = ARGV[7], ARGV[8]
local role = roleOf(peer)
if not role then return {0, num(delta)} end
if how == 'notice' then
  if roleOf(ARGV[9]) then deliver({ARGV[9]}, notice('hangup', peer, role), true) end
  touch()
  return {1, num(delta)}
end
if how == 'expire' then
  local seen = tonumber(redis.call('ZSCORE', SEEN, peer) or '0')
  if seen > tonumber(ARGV[9]) then return {2, num(delta)} end
end
removeMember(peer)
if how == 'hangup' then redis.call('SET', prefix .. 'gone:' .. peer, '1', 'PX', ARGV[9]) end
touch()
return {1, num(delta)}
)LUA";

// A sliding minute of admissions under one key. ARGV: now (ms), the limit, a unique member.
constexpr const char* kWindowLua = R"LUA(
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', tonumber(ARGV[1]) - 60000)
if redis.call('ZCARD', KEYS[1]) >= tonumber(ARGV[2]) then return 0 end
redis.call('ZADD', KEYS[1], ARGV[1], ARGV[3])
redis.call('PEXPIRE', KEYS[1], 60000)
return 1
)LUA";

const std::map<std::string, std::string>& scripts() {
    static const std::map<std::string, std::string> all{
        {"join", std::string(kRoomLua) + kJoinLua},   {"poll", std::string(kRoomLua) + kPollLua},
        {"send", std::string(kRoomLua) + kSendLua},   {"leave", std::string(kRoomLua) + kLeaveLua},
        {"window", kWindowLua},
    };
    return all;
}

std::string roomKey(const std::string& roomId) {
    return "crv:{" + roomId + "}:m";
}

long long wallMs(SteadyClock::time_point at = SteadyClock::now()) {
    const auto wall = std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                             at - SteadyClock::now());
    return std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
}

long long integerOf(const RedisValue& value) {
    if (value.type == RedisValue::Type::integer)
        return value.integer;
    long long n = 0;
    std::from_chars(value.text.data(), value.text.data() + value.text.size(), n);
    return n;
}

long long status(const RedisValue& reply) {
    return reply.elements.empty() ? -1 : integerOf(reply.elements[0]);
}

std::string text(const RedisValue& reply, std::size_t index) {
    return index < reply.elements.size() ? reply.elements[index].text : std::string();
}

}  // namespace

struct RedisRoomStore::Waiter {
    explicit Waiter(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
    // Wakes a wait in progress, or makes the next one return at once.
    void wake() { timer.expires_at(SteadyClock::time_point::min()); }
};

RedisRoomStore::RedisRoomStore(asio::any_io_executor executor, StoreLimits limits, RedisAddress address, Log log)
    : m_executor(std::move(executor)),
      m_limits(limits),
      m_address(std::move(address)),
      m_log(log ? std::move(log) : [](const std::string&) {}),
      m_tagKey(newTagKey()) {}

RedisRoomStore::~RedisRoomStore() {
    *m_alive = false;
    releaseAll();
}

void RedisRoomStore::start() {
    m_retry = std::make_unique<asio::steady_timer>(m_executor);
    asio::co_spawn(m_executor, supervise(), asio::detached);
    m_expiryTimer = std::make_unique<asio::steady_timer>(m_executor);
    asio::co_spawn(
        m_executor,
        [this, alive = m_alive]() -> awaitable<void> {
            for (int tick = 1; *alive && !m_stopping; ++tick) {
                m_expiryTimer->expires_after(std::chrono::seconds(1));
                boost::system::error_code ec;
                co_await m_expiryTimer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
                if (ec || !*alive || m_stopping)
                    co_return;
                if (!m_up)
                    continue;
                try {
                    // Other instances' share of the byte budget shows here within a second.
                    co_await refreshQueuedBytes();
                    if (tick % 60 == 0)
                        std::erase_if(m_verifiedKeys, [now = SteadyClock::now()](const auto& entry) {
                            return now - entry.second.at >= kVerifiedKeyReuse;
                        });
                    if (tick % 5 == 0) {
                        co_await expire(SteadyClock::now());
                        const std::vector<std::string> c1{"PEXPIRE", kQueuedBytes, std::to_string(60 * 60 * 1000)};
                        m_commands->fire(c1);
                    }
                } catch (const std::exception& e) {
                    m_limitedLog("redis", std::string("redis: ") + e.what());
                }
            }
        },
        asio::detached);
}

awaitable<void> RedisRoomStore::supervise() {
    auto alive = m_alive;
    int attempt = 0;
    bool wasUp = false;
    while (*alive && !m_stopping) {
        try {
            co_await connectOnce();
            m_up = true;
            attempt = 0;
            m_log(std::string(wasUp ? "redis: connected again to " : "redis: connected to ") + m_address.describe());
            wasUp = true;
            wakeAll();  // a held poll may have missed its wake while the channel was away
            // Until a connection drops.
            m_retry->expires_at(SteadyClock::time_point::max());
            boost::system::error_code ec;
            co_await m_retry->async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (!*alive || m_stopping)
                co_return;
        } catch (const std::exception& e) {
            m_limitedLog("connect", "redis: cannot reach " + m_address.describe() + ": " + e.what() + "; trying again");
        }
        if (!*alive)
            co_return;
        m_up = false;
        if (m_commands)
            m_commands->close();
        if (m_messages)
            m_messages->close();
        wakeAll();
        const auto pause = std::chrono::milliseconds(std::min(5000, 100 << std::min(attempt++, 6)));
        m_retry->expires_after(pause);
        boost::system::error_code ec;
        co_await m_retry->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

awaitable<void> RedisRoomStore::connectOnce() {
    auto closed = [this, alive = m_alive](const std::string& why) {
        if (!*alive || !m_up)
            return;
        m_up = false;
        m_log("redis: connection lost (" + why + "); reconnecting");
        m_retry->cancel();
    };
    // A Redis that comes back may have lost its bindings: check each peer there again.
    m_verifiedKeys.clear();
    m_commands = RedisConnection::create(m_executor, m_address, kReplyTimeout, closed);
    m_messages = RedisConnection::create(m_executor, m_address, kReplyTimeout, closed);
    co_await m_commands->connect();
    co_await m_messages->connect();
    for (const auto& [name, source] : scripts()) {
        const std::vector<std::string> c2{"SCRIPT", "LOAD", source};
        const RedisValue sha = co_await m_commands->command(c2);
        if (sha.isError())
            throw RedisUnavailable("script " + name + ": " + sha.text);
        m_sha[name] = sha.text;
    }
    co_await refreshQueuedBytes();
    m_messages->subscribe(kWakeChannel, [this](const std::string& payload) {
        const auto cut = payload.find('\n');
        if (cut != std::string::npos)
            wake(payload.substr(0, cut), payload.substr(cut + 1));
    });
}

awaitable<void> RedisRoomStore::waitConnected(std::chrono::milliseconds timeout) {
    const auto until = SteadyClock::now() + timeout;
    asio::steady_timer pause(m_executor);
    while (!m_up) {
        if (SteadyClock::now() > until)
            throw RedisUnavailable("cannot reach " + m_address.describe());
        pause.expires_after(std::chrono::milliseconds(20));
        co_await pause.async_wait(asio::use_awaitable);
    }
}

void RedisRoomStore::wake(const std::string& roomId, const std::string& peerId) {
    auto found = m_waiters.find(roomId + '\n' + peerId);
    if (found == m_waiters.end())
        return;
    for (auto& weak : found->second)
        if (auto waiter = weak.lock())
            waiter->wake();
}

void RedisRoomStore::wakeAll() {
    for (auto& [key, waiters] : m_waiters)
        for (auto& weak : waiters)
            if (auto waiter = weak.lock())
                waiter->wake();
}

awaitable<RedisValue> RedisRoomStore::script(const std::string& name, const std::string& key,
                                             const std::vector<std::string>& args) {
    if (!m_up || !m_commands)
        throw RedisUnavailable("not connected");
    std::vector<std::string> command{"EVALSHA", m_sha[name], "1", key};
    command.insert(command.end(), args.begin(), args.end());
    RedisValue reply = co_await m_commands->command(command);
    if (reply.isError() && reply.text.rfind("NOSCRIPT", 0) == 0) {
        // Redis restarted behind a connection that stayed: the script goes along this once.
        command[0] = "EVAL";
        command[1] = scripts().at(name);
        reply = co_await m_commands->command(command);
    }
    if (reply.isError())
        throw std::runtime_error("script " + name + ": " + reply.text);
    co_return reply;
}

std::vector<std::string> RedisRoomStore::roomArgs(const std::string& roomId) const {
    // A room's keys outlive its last activity long enough for every peer to be noticed silent first.
    const auto ttl = std::max<long long>(5 * 60 * 1000, 4 * m_limits.peerTimeout.count());
    return {roomId,
            std::to_string(ttl),
            std::to_string(m_limits.maxQueuedPerPeer),
            std::to_string(m_limits.maxQueuedBytesPerPeer),
            std::to_string(kEntryOverhead),
            kWakeChannel};
}

awaitable<void> RedisRoomStore::refreshQueuedBytes() {
    const std::vector<std::string> get{"GET", kQueuedBytes};
    const RedisValue queued = co_await m_commands->command(get);
    m_queuedBytes = integerOf(queued);
}

void RedisRoomStore::count(const RedisValue& reply) {
    const long long delta = reply.elements.size() > 1 ? integerOf(reply.elements[1]) : 0;
    if (delta != 0) {
        m_queuedBytes += delta;
        const std::vector<std::string> c3{"INCRBY", kQueuedBytes, std::to_string(delta)};
        m_commands->fire(c3);
    }
}

awaitable<bool> RedisRoomStore::admitWindow(const std::string& key, std::size_t limit) {
    static std::uint64_t unique = 0;
    const std::string member = m_tagKey.substr(0, 8) + ":" + std::to_string(++unique);
    const std::vector<std::string> a4{std::to_string(wallMs()), std::to_string(limit), member};
    const RedisValue admitted = co_await script("window", key, a4);
    co_return integerOf(admitted) == 1;
}

awaitable<std::optional<Reply>> RedisRoomStore::checkKey(const SignalRequest& request) {
    // A binding lives for minutes and is only ever refreshed, so a match seen here a moment ago still
    // holds: most requests go to Redis once instead of twice.
    const auto now = SteadyClock::now();
    if (auto seen = m_verifiedKeys.find(request.peerId); seen != m_verifiedKeys.end()) {
        if (request.peerKey && now - seen->second.at < kVerifiedKeyReuse &&
            tokensEqual(*request.peerKey, seen->second.key))
            co_return std::nullopt;
        m_verifiedKeys.erase(seen);
    }
    const std::string key = "crv:pk:" + request.peerId;
    const std::string memory = std::to_string(std::chrono::milliseconds(kKeyMemory).count());
    // Read and kept for another while in one step.
    const std::vector<std::string> get{"GETEX", key, "PX", memory};
    const RedisValue bound = co_await m_commands->command(get);
    if (bound.type == RedisValue::Type::string) {
        if (!request.peerKey || !tokensEqual(*request.peerKey, bound.text))
            co_return Reply::error(403, "this peer id belongs to another station");
        m_verifiedKeys[request.peerId] = VerifiedKey{bound.text, now};
        co_return std::nullopt;
    }
    if (!request.peerKey)
        co_return std::nullopt;
    // A peer known without a key is an older station: served as before, and nobody can claim its id.
    const std::vector<std::string> c7{"EXISTS", "crv:peer:" + request.peerId};
    const RedisValue member = co_await m_commands->command(c7);
    const std::vector<std::string> c8{"EXISTS", "crv:{" + request.roomId + "}:gone:" + request.peerId};
    const RedisValue departed = co_await m_commands->command(c8);
    if (integerOf(member) == 0 && integerOf(departed) == 0) {
        const std::vector<std::string> c9{"SET", key, *request.peerKey, "NX", "PX", memory};
        const RedisValue set = co_await m_commands->command(c9);
        if (set.type == RedisValue::Type::nil) {
            // Another instance bound it a moment ago: compare with that binding.
            co_return co_await checkKey(request);
        }
    }
    co_return std::nullopt;
}

awaitable<Reply> RedisRoomStore::admit(const SignalRequest& request, const std::string& client) {
    // Every attempt counts, and a client over its limit learns nothing of what the room holds.
    const std::string w10 = "crv:j:" + client;
    if (!co_await admitWindow(w10, m_limits.joinsPerMinute))
        co_return Reply::error(429, "too many joins from this address, try again later", kJoinRetryAfter);
    const std::string& roomId = request.roomId;
    const std::vector<std::string> c11{"GET", "crv:peer:" + request.peerId};
    const RedisValue previous = co_await m_commands->command(c11);
    const bool elsewhere = previous.type == RedisValue::Type::string && previous.text != roomId;
    bool known = previous.type == RedisValue::Type::string;
    if (!known) {
        const std::vector<std::string> c12{"EXISTS", "crv:{" + roomId + "}:gone:" + request.peerId};
        const RedisValue departed = co_await m_commands->command(c12);
        known = integerOf(departed) == 1;
    }
    auto args = roomArgs(roomId);
    args.insert(args.end(), {request.peerId, std::string(name(request.role)), std::to_string(wallMs()),
                             std::to_string(m_limits.maxParentsPerRoom), known ? "1" : "0"});
    const std::string k13 = roomKey(roomId);
    RedisValue joined = co_await script("join", k13, args);
    count(joined);
    if (status(joined) == 1) {
        const std::string w14 = "crv:miss";
        if (!co_await admitWindow(w14, m_limits.missesPerMinute)) {
            m_limitedLog("brake", "joins into rooms without a baby station are over " +
                                    std::to_string(m_limits.missesPerMinute) + " a minute; refusing them");
            co_return Reply::error(429, "the service is busy, try again later", kMissRetryAfter);
        }
        args.back() = "1";
        const std::string k15 = roomKey(roomId);
        joined = co_await script("join", k15, args);
        count(joined);
    }
    if (status(joined) == 409)
        co_return Reply::error(409, text(joined, 2));
    if (status(joined) != 200)
        throw std::runtime_error("join answered " + std::to_string(status(joined)));
    if (elsewhere) {
        auto leaving = roomArgs(previous.text);
        leaving.insert(leaving.end(), {request.peerId, "move", ""});
        const std::string k16 = roomKey(previous.text);
        const RedisValue left = co_await script("leave", k16, leaving);
        count(left);
        const std::vector<std::string> c17{"ZREM", kSeenIndex, previous.text + '\n' + request.peerId};
        m_commands->fire(c17);
    }
    const std::vector<std::string> c18{"SET", "crv:peer:" + request.peerId, roomId, "PX", std::to_string(std::chrono::milliseconds(kKeyMemory).count())};
    m_commands->fire(c18);
    const std::vector<std::string> c19{"ZADD", kSeenIndex, std::to_string(wallMs()), roomId + '\n' + request.peerId};
    m_commands->fire(c19);
    co_return Reply::ok();
}

awaitable<void> RedisRoomStore::forget(const std::string& roomId, const std::string& peerId) {
    const std::vector<std::string> c20{"GET", "crv:peer:" + peerId};
    const RedisValue room = co_await m_commands->command(c20);
    if (room.type == RedisValue::Type::string && room.text == roomId) {
        const std::vector<std::string> c21{"DEL", "crv:peer:" + peerId};
        m_commands->fire(c21);
    }
    const std::vector<std::string> c22{"ZREM", kSeenIndex, roomId + '\n' + peerId};
    m_commands->fire(c22);
}

Reply RedisRoomStore::unavailable(const std::string& why) {
    m_limitedLog("redis", "redis: " + why + "; answering 503");
    return Reply::error(503, "the signaling store is unavailable, try again later", kUnavailableRetryAfter);
}

awaitable<Reply> RedisRoomStore::join(const SignalRequest& request, const std::string& client) {
    try {
        if (!m_up)
            throw RedisUnavailable("not connected");
        if (auto denied = co_await checkKey(request))
            co_return *denied;
        co_return co_await admit(request, client);
    } catch (const std::exception& e) {
        co_return unavailable(e.what());
    }
}

awaitable<Reply> RedisRoomStore::poll(const SignalRequest& request, const std::string& client,
                                      std::shared_ptr<ClientWatch> watch) {
    std::shared_ptr<Waiter> waiter;
    const std::string waitKey = request.roomId + '\n' + request.peerId;
    auto unregister = [&] {
        if (!waiter)
            return;
        auto found = m_waiters.find(waitKey);
        if (found != m_waiters.end()) {
            std::erase_if(found->second, [&](const std::weak_ptr<Waiter>& w) {
                auto held = w.lock();
                return !held || held == waiter;
            });
            if (found->second.empty())
                m_waiters.erase(found);
        }
        waiter.reset();
    };
    try {
        if (!m_up)
            throw RedisUnavailable("not connected");
        if (auto denied = co_await checkKey(request))
            co_return *denied;
        // Listening before looking: a message that arrives in between wakes the wait.
        if (request.wait) {
            waiter = std::make_shared<Waiter>(m_executor);
            waiter->timer.expires_after(holdFor(m_limits.pollHold));
            m_waiters[waitKey].push_back(waiter);
        }
        auto args = roomArgs(request.roomId);
        args.insert(args.end(), {request.peerId, std::string(name(request.role)), std::to_string(request.since),
                                 std::to_string(wallMs()), std::to_string(m_limits.maxMessagesPerPoll), "first"});
        const std::string k23 = roomKey(request.roomId);
        RedisValue looked = co_await script("poll", k23, args);
        if (status(looked) == 410) {
            unregister();
            co_return Reply::error(410, "this peer left the room; join again");
        }
        if (status(looked) == 1) {
            // A peer dropped for silence (its network was gone) comes back with its next poll.
            Reply admitted = co_await admit(request, client);
            if (admitted.status != 200) {
                unregister();
                co_return admitted;
            }
            const std::string k24 = roomKey(request.roomId);
            looked = co_await script("poll", k24, args);
        }
        count(looked);
        if (status(looked) != 200)
            throw std::runtime_error("poll answered " + std::to_string(status(looked)));
        const std::vector<std::string> c25{"ZADD", kSeenIndex, std::to_string(wallMs()), waitKey};
        m_commands->fire(c25);
        const std::vector<std::string> c26{"PEXPIRE", "crv:peer:" + request.peerId, std::to_string(std::chrono::milliseconds(kKeyMemory).count())};
        m_commands->fire(c26);
        if (waiter && looked.elements.size() <= 3) {
            ++m_heldPolls;
            // A client that went away frees its hold, and its descriptor, at once.
            if (watch)
                watch->onGone = [weak = std::weak_ptr<Waiter>(waiter)] {
                    if (auto held = weak.lock())
                        held->wake();
                };
            boost::system::error_code ec;
            co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            --m_heldPolls;
            if (watch)
                watch->onGone = nullptr;
            unregister();
            if (!m_up || (watch && watch->gone))
                co_return Reply::ok(Json{{"ok", true}, {"messages", Json::array()}, {"since", request.since}});
            args.back() = "after";
            const std::string k27 = roomKey(request.roomId);
            looked = co_await script("poll", k27, args);
            count(looked);
        }
        unregister();
        Reply reply;
        reply.text = R"({"ok":true,"messages":[)";
        for (std::size_t i = 3; i < looked.elements.size(); ++i) {
            if (i > 3)
                reply.text += ',';
            reply.text += looked.elements[i].text;
        }
        reply.text += R"(],"since":)" + text(looked, 2) + "}";
        co_return reply;
    } catch (const std::exception& e) {
        unregister();
        co_return unavailable(e.what());
    }
}

awaitable<Reply> RedisRoomStore::send(const SignalRequest& request) {
    try {
        if (!m_up)
            throw RedisUnavailable("not connected");
        if (auto denied = co_await checkKey(request))
            co_return *denied;
        // The message will not be larger than its request.
        if (std::size_t(std::max(0LL, m_queuedBytes)) + kMaxBodyBytes + kEntryOverhead > m_limits.maxMemoryBytes) {
            m_limitedLog("memory", "queued messages reached the memory budget; sends are refused");
            co_return Reply::error(503, "the server is busy, try again later", 5);
        }
        const Json asBaby = envelope(request, DeviceRole::baby);
        auto args = roomArgs(request.roomId);
        args.insert(args.end(), {request.peerId, request.toPeerId.value_or(""), asBaby.dump(),
                                 envelope(request, DeviceRole::parent).dump(),
                                 isBabyReport(DeviceRole::baby, asBaby) ? "1" : "0", std::to_string(wallMs()),
                                 std::to_string(m_limits.sendsPerSecond), std::to_string(m_limits.sendBurst)});
        const std::string k29 = roomKey(request.roomId);
        const RedisValue sent = co_await script("send", k29, args);
        count(sent);
        switch (status(sent)) {
            case 200: break;
            case 403: co_return Reply::error(403, "not joined to this room");
            case 429: co_return Reply::error(429, "sending too fast, try again later", 1);
            case 430:
                m_limitedLog("queue", "room " + keyedTag(m_tagKey, request.roomId) +
                                        ": a peer's queue is full, message dropped");
                co_return Reply::error(429, "the peer's message queue is full");
            default: throw std::runtime_error("send answered " + std::to_string(status(sent)));
        }
        co_return Reply::ok(Json{{"ok", true}, {"delivered", integerOf(sent.elements.at(2))}});
    } catch (const std::exception& e) {
        co_return unavailable(e.what());
    }
}

awaitable<Reply> RedisRoomStore::hangup(const SignalRequest& request) {
    try {
        if (!m_up)
            throw RedisUnavailable("not connected");
        if (auto denied = co_await checkKey(request))
            co_return *denied;
        auto args = roomArgs(request.roomId);
        if (request.toPeerId)
            args.insert(args.end(), {request.peerId, "notice", *request.toPeerId});
        else
            args.insert(args.end(), {request.peerId, "hangup", std::to_string(kDepartureMs)});
        const std::string k30 = roomKey(request.roomId);
        const RedisValue left = co_await script("leave", k30, args);
        count(left);
        if (!request.toPeerId && status(left) == 1)
            co_await forget(request.roomId, request.peerId);
        co_return Reply::ok();
    } catch (const std::exception& e) {
        co_return unavailable(e.what());
    }
}

awaitable<void> RedisRoomStore::expire(SteadyClock::time_point now) {
    const long long cutoff = wallMs(now) - m_limits.peerTimeout.count();
    const std::vector<std::string> c31{"ZRANGEBYSCORE", kSeenIndex, "-inf", std::to_string(cutoff), "LIMIT", "0", "1000"};
    const RedisValue silent = co_await m_commands->command(c31);
    for (const RedisValue& entry : silent.elements) {
        const auto cut = entry.text.find('\n');
        if (cut == std::string::npos) {
            const std::vector<std::string> c32{"ZREM", kSeenIndex, entry.text};
            m_commands->fire(c32);
            continue;
        }
        const std::string roomId = entry.text.substr(0, cut), peerId = entry.text.substr(cut + 1);
        auto args = roomArgs(roomId);
        args.insert(args.end(), {peerId, "expire", std::to_string(cutoff)});
        // Whichever instance gets here first drops the peer; the others find it gone.
        const std::string k33 = roomKey(roomId);
        const RedisValue left = co_await script("leave", k33, args);
        count(left);
        if (status(left) == 1)
            m_limitedLog("silent", "room " + keyedTag(m_tagKey, roomId) + ": a peer stopped polling, dropped");
        if (status(left) != 2)
            co_await forget(roomId, peerId);
    }
}

awaitable<StoreStats> RedisRoomStore::measure() {
    StoreStats stats;
    stats.heldPolls = m_heldPolls;
    if (m_up) {
        const std::vector<std::string> c34{"ZRANGE", kSeenIndex, "0", "-1"};
        const RedisValue peers = co_await m_commands->command(c34);
        std::set<std::string> rooms;
        for (const RedisValue& entry : peers.elements)
            rooms.insert(entry.text.substr(0, entry.text.find('\n')));
        stats.peers = peers.elements.size();
        stats.rooms = rooms.size();
        const std::vector<std::string> c35{"GET", kQueuedBytes};
        const RedisValue queued = co_await m_commands->command(c35);
        stats.queuedBytes = std::size_t(std::max(0LL, integerOf(queued)));
    }
    m_measured = stats;
    co_return stats;
}

void RedisRoomStore::releaseAll() {
    m_stopping = true;
    if (m_retry)
        m_retry->cancel();
    if (m_expiryTimer)
        m_expiryTimer->cancel();
    wakeAll();
}

StoreStats RedisRoomStore::stats() const {
    StoreStats stats = m_measured;
    stats.heldPolls = m_heldPolls;
    return stats;
}

}  // namespace crivana::server
