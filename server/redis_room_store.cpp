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
constexpr const char* kRoomBytes = "crv:rb";
// The index outlives every peer in it; an idle service leaves nothing behind for long.
constexpr long long kSeenIndexLifetimeMs = 60 * 60 * 1000;
constexpr const char* kSeenIndex = "crv:seen";  // "room\npeer" by the time it was last heard of

// Shared by every room script. KEYS[1] is the room's member hash, crv:{room}:m; the room's other keys
// share its prefix. ARGV[1..8]: room, key lifetime (ms), queue limits (messages, bytes), the cost of an
// entry, the wake channel, the client whose share what this script queues counts against, and a shift
// of Redis's clock (tests only). Script-specific arguments start at ARGV[9].
//
// Every queued byte is counted in the step that queues or frees it: service-wide (crv:bytes), per
// client (crv:cb) and per room incarnation and client (crv:rb), so that a room whose keys expire
// whole is subtracted later by the reconciling script.
constexpr const char* kRoomLua = R"LUA(
local room = ARGV[1]
local ttl = tonumber(ARGV[2])
local maxCount = tonumber(ARGV[3])
local maxBytes = tonumber(ARGV[4])
local overhead = tonumber(ARGV[5])
local wakeChannel = ARGV[6]
local client = ARGV[7]
local skew = tonumber(ARGV[8])
local prefix = string.sub(KEYS[1], 1, -2)
local M, O, SEEN, QB, TXT, REF, OWN, EPOCH = KEYS[1], prefix .. 'o', prefix .. 'seen', prefix .. 'qb',
  prefix .. 'txt', prefix .. 'ref', prefix .. 'own', prefix .. 'epoch'
local BYTES, CLIENTS, ROOMS = 'crv:bytes', 'crv:cb', 'crv:rb'

local function num(n) return string.format('%.0f', n) end
local function idOf(item) return string.match(item, '^%d+') end
local function seqOf(item) return tonumber(idOf(item)) end
local function classOf(item) return string.match(item, '^%d+|(%a)|(.*)$') end
local function textOf(item) return redis.call('HGET', TXT, idOf(item)) or '' end
-- Redis's clock: instances whose own clocks differ apply one rule.
local function nowMs()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000) + skew
end

-- Sequence numbers only grow, even across a room freed and made again: Redis's clock in microseconds.
local function nextSeq()
  local t = redis.call('TIME')
  local now = tonumber(t[1]) * 1000000 + tonumber(t[2])
  local last = tonumber(redis.call('GET', prefix .. 'seq') or '0')
  local s = math.max(last + 1, now)
  redis.call('SET', prefix .. 'seq', num(s), 'PX', ttl)
  return s
end

local epoch = nil
local function charge(owner, n)
  if not epoch then
    epoch = redis.call('GET', EPOCH)
    if not epoch then
      epoch = num(nextSeq())
      redis.call('SET', EPOCH, epoch, 'PX', ttl)
    end
  end
  redis.call('INCRBY', BYTES, n)
  if redis.call('HINCRBY', CLIENTS, owner, n) <= 0 then redis.call('HDEL', CLIENTS, owner) end
  local field = room .. '\n' .. epoch .. '\n' .. owner
  if redis.call('HINCRBY', ROOMS, field, n) <= 0 then redis.call('HDEL', ROOMS, field) end
end

local function release(item)
  local s = idOf(item)
  if redis.call('HINCRBY', REF, s, -1) <= 0 then
    local text = redis.call('HGET', TXT, s)
    local owner = redis.call('HGET', OWN, s)
    if text and owner then charge(owner, -(#text + overhead)) end
    redis.call('HDEL', TXT, s)
    redis.call('HDEL', REF, s)
    redis.call('HDEL', OWN, s)
  end
end

-- Takes one of a peer's send tokens: a steady rate, and a burst (a new connection's candidates).
local function takeToken(peer, rate, burst)
  local now = nowMs()
  local tb = prefix .. 'tb:' .. peer
  local state = redis.call('HMGET', tb, 'tokens', 'at')
  local tokens = tonumber(state[1]) or burst
  local at = tonumber(state[2]) or now
  tokens = math.min(burst, tokens + math.max(0, now - at) / 1000 * rate)
  local allowed = tokens >= 1
  if allowed then tokens = tokens - 1 end
  redis.call('HSET', tb, 'tokens', tostring(tokens), 'at', num(now))
  redis.call('PEXPIRE', tb, ttl)
  return allowed
end

-- A queue item is its sequence number, and for a report or a notice its class ('r', 'n') and key.
-- A full queue makes room for a report or a notice by dropping another sender's message, then (for a
-- report) an older report of its type; a notice replaces the older one of its key.
local function push(peer, s, size, cls, key)
  local q = prefix .. 'q:' .. peer
  local n = redis.call('LLEN', q)
  local bytes = tonumber(redis.call('HGET', QB, peer) or '0')
  local function drop(item)
    bytes = bytes - #textOf(item)
    n = n - 1
    redis.call('LREM', q, 1, item)
    release(item)
  end
  if cls == 'n' then
    for _, item in ipairs(redis.call('LRANGE', q, 0, -1)) do
      local c, k = classOf(item)
      if c == 'n' and k == key then drop(item); break end
    end
  end
  local function full() return n >= maxCount or bytes + size > maxBytes end
  if cls ~= 'p' and full() then
    local items = redis.call('LRANGE', q, 0, -1)
    for pass = 1, (cls == 'r' and 2 or 1) do
      for _, item in ipairs(items) do
        if not full() then break end
        local c, k = classOf(item)
        if (pass == 1 and not c) or (pass == 2 and c == 'r' and k == key) then drop(item) end
      end
    end
  end
  if full() then
    redis.call('HSET', QB, peer, math.max(bytes, 0))
    return false
  end
  redis.call('RPUSH', q, cls == 'p' and s or (s .. '|' .. cls .. '|' .. key))
  redis.call('HSET', QB, peer, math.max(bytes, 0) + size)
  redis.call('PUBLISH', wakeChannel, room .. '\n' .. peer)
  return true
end

-- One text, however many queues take it.
local function deliver(peers, text, cls, key)
  local s = num(nextSeq())
  local taken = 0
  for _, p in ipairs(peers) do
    if push(p, s, #text, cls, key) then taken = taken + 1 end
  end
  if taken > 0 then
    redis.call('HSET', TXT, s, text)
    redis.call('HSET', REF, s, taken)
    redis.call('HSET', OWN, s, client)
    charge(client, #text + overhead)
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
local function notice(peers, kind, from, fromRole, payload)
  local text = '{"type":"' .. kind .. '","roomId":' .. cjson.encode(room) .. ',"fromRole":"' .. fromRole ..
               '","fromPeerId":' .. cjson.encode(from)
  if payload then text = text .. ',"payload":' .. payload end
  return deliver(peers, text .. '}', 'n', kind .. '\n' .. from)
end
-- Every key of the room lives as long as the room's last activity, so the room expires whole.
local function touch()
  for _, k in ipairs({M, O, SEEN, QB, TXT, REF, OWN, EPOCH, prefix .. 'inc', prefix .. 'seq'}) do
    redis.call('PEXPIRE', k, ttl)
  end
  for _, p in ipairs(members()) do redis.call('PEXPIRE', prefix .. 'q:' .. p, ttl) end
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
  if #others > 0 then notice(others, 'hangup', peer, role) end
  if redis.call('HLEN', M) == 0 then
    -- Nothing should be left; whatever is goes off the counts with the room.
    for _, s in ipairs(redis.call('HKEYS', TXT)) do
      redis.call('HSET', REF, s, 1)
      release(s)
    end
    redis.call('DEL', M, O, SEEN, QB, TXT, REF, OWN, EPOCH, prefix .. 'inc')
  end
  return true
end
)LUA";

// ARGV[9..]: peer, role, parents allowed, a join into a room without a baby station allowed.
// Answers {status, error text}; 1 means a miss that the service-wide brake must allow first.
constexpr const char* kJoinLua = R"LUA(
local peer, role, maxParents = ARGV[9], ARGV[10], tonumber(ARGV[11])
local r = roleOf(peer)
if r and r ~= role then removeMember(peer); r = nil end
if not r then
  local baby = babyPeer()
  if role == 'baby' and baby then touch(); return {409, 'room already has a baby station'} end
  if role == 'parent' then
    local parents = 0
    for _, p in ipairs(members()) do
      if roleOf(p) == 'parent' then parents = parents + 1 end
    end
    if parents >= maxParents then touch(); return {409, 'room is full'} end
    if not baby and ARGV[12] ~= '1' then touch(); return {1, 'miss'} end
  end
  redis.call('HSET', M, peer, role)
  redis.call('ZADD', O, redis.call('INCR', prefix .. 'inc'), peer)
  redis.call('DEL', prefix .. 'gone:' .. peer)
end
redis.call('ZADD', SEEN, nowMs(), peer)
-- Whoever arrives, each parent-baby pair in the room hears of the other again.
local baby = babyPeer()
if baby then
  for _, p in ipairs(members()) do
    if roleOf(p) == 'parent' and (role ~= 'parent' or p == peer) then
      notice({baby}, 'ready', p, 'parent', '{"parentPeerId":' .. cjson.encode(p) .. '}')
      notice({p}, 'ready', baby, 'baby', '{"babyPeerId":' .. cjson.encode(baby) .. '}')
    end
  end
end
touch()
return {200, ''}
)LUA";

// ARGV[9..]: peer, role, cursor, most messages, "after" for the second look of a held poll, most bytes.
// Answers {200, cursor, texts...}, {410} for a peer that hung up, {1} to admit.
constexpr const char* kPollLua = R"LUA(
local peer, role, since, most, after, mostBytes = ARGV[9], ARGV[10], ARGV[11], tonumber(ARGV[12]),
  ARGV[13] == 'after', tonumber(ARGV[14])
local r = roleOf(peer)
if not r then
  if after then return {200, since} end
  if redis.call('EXISTS', prefix .. 'gone:' .. peer) == 1 then return {410} end
  return {1}
end
if r ~= role and not after then return {1} end
redis.call('ZADD', SEEN, nowMs(), peer)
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
local out = {200, since}
local size = 0
for _, item in ipairs(redis.call('LRANGE', q, 0, most - 1)) do
  local text = textOf(item)
  if #out > 2 and size + #text > mostBytes then break end
  size = size + #text
  table.insert(out, text)
  out[2] = idOf(item)
end
touch()
return out
)LUA";

// ARGV[9..]: peer, addressee ('' for everyone else), the text as from a baby station, as from a parent,
// the report's type when a baby station's report ('' otherwise), sends per second, burst, the memory
// budget, a client's share of it, bytes of answers this instance is writing.
// Answers {200, delivered}, {403} not a member, {429} too fast, {430} the addressee's queue is full,
// {503} over the budget, {431} over the client's share.
constexpr const char* kSendLua = R"LUA(
local peer, to = ARGV[9], ARGV[10]
local role = roleOf(peer)
if not role then return {403} end
redis.call('ZADD', SEEN, nowMs(), peer)
if not takeToken(peer, tonumber(ARGV[14]), tonumber(ARGV[15])) then touch(); return {429} end
local text = role == 'baby' and ARGV[11] or ARGV[12]
local cost = #text + overhead
if tonumber(redis.call('GET', BYTES) or '0') + tonumber(ARGV[18]) + cost > tonumber(ARGV[16]) then
  touch(); return {503}
end
if tonumber(redis.call('HGET', CLIENTS, client) or '0') + cost > tonumber(ARGV[17]) then touch(); return {431} end
local reportType = role == 'baby' and ARGV[13] or ''
local cls = reportType ~= '' and 'r' or 'p'
local delivered = 0
if to ~= '' then
  if roleOf(to) then
    if deliver({to}, text, cls, reportType) == 0 then touch(); return {430} end
    delivered = 1
  end
else
  local others = {}
  for _, p in ipairs(members()) do
    if p ~= peer then table.insert(others, p) end
  end
  if #others > 0 then delivered = deliver(others, text, cls, reportType) end
end
touch()
return {200, delivered}
)LUA";

// ARGV[9..]: peer, how ('hangup': leaves, and a late poll gets 410 for a while; 'move': to another
// room; 'expire': only if silent for the peer time-out; 'notice': tells one addressee only, charged to
// the sender's rate), its argument, sends per second, burst.
// Answers {0} not a member, {1} done, {2, last heard of} not silent, {429} too fast.
constexpr const char* kLeaveLua = R"LUA(
local peer, how = ARGV[9], ARGV[10]
local role = roleOf(peer)
if not role then return {0} end
if how == 'notice' then
  if not takeToken(peer, tonumber(ARGV[12]), tonumber(ARGV[13])) then touch(); return {429} end
  if roleOf(ARGV[11]) then notice({ARGV[11]}, 'hangup', peer, role) end
  touch()
  return {1}
end
if how == 'expire' then
  local seen = tonumber(redis.call('ZSCORE', SEEN, peer) or '0')
  if seen > nowMs() - tonumber(ARGV[11]) then return {2, num(seen)} end
end
removeMember(peer)
if how == 'hangup' then redis.call('SET', prefix .. 'gone:' .. peer, '1', 'PX', ARGV[11]) end
if redis.call('EXISTS', M) == 1 then touch() end
return {1}
)LUA";

// A sliding minute of admissions under one key. ARGV: the limit, a unique member.
constexpr const char* kWindowLua = R"LUA(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now - 60000)
if redis.call('ZCARD', KEYS[1]) >= tonumber(ARGV[1]) then return 0 end
redis.call('ZADD', KEYS[1], now, ARGV[2])
redis.call('PEXPIRE', KEYS[1], 60000)
return 1
)LUA";

// The index of when each peer was last heard of (crv:seen). ARGV: 'heard', the entry, the index's
// lifetime; or 'silent', a shift of Redis's clock (tests only), the peer time-out, how many.
constexpr const char* kSeenLua = R"LUA(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
if ARGV[1] == 'heard' then
  redis.call('ZADD', KEYS[1], now, ARGV[2])
  redis.call('PEXPIRE', KEYS[1], ARGV[3])
  return 1
end
local cutoff = now + tonumber(ARGV[2]) - tonumber(ARGV[3])
return redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', string.format('%.0f', cutoff), 'LIMIT', 0, ARGV[4])
)LUA";

// Takes off the counts what rooms that are gone (their keys expired whole) still had on them, one
// stretch of crv:rb at a time. KEYS[1] is crv:rb; ARGV: the scan cursor, how many. Answers the next cursor.
constexpr const char* kReconcileLua = R"LUA(
local page = redis.call('HSCAN', KEYS[1], ARGV[1], 'COUNT', ARGV[2])
local fields = page[2]
for i = 1, #fields, 2 do
  local field, value = fields[i], tonumber(fields[i + 1]) or 0
  local room, epoch, owner = string.match(field, '^([^\n]*)\n([^\n]*)\n(.*)$')
  if not room or redis.call('GET', 'crv:{' .. room .. '}:epoch') ~= epoch then
    redis.call('INCRBY', 'crv:bytes', -value)
    if owner and redis.call('HINCRBY', 'crv:cb', owner, -value) <= 0 then redis.call('HDEL', 'crv:cb', owner) end
    redis.call('HDEL', KEYS[1], field)
  end
end
for _, k in ipairs({'crv:bytes', 'crv:cb', KEYS[1]}) do redis.call('PEXPIRE', k, 3600000) end
return page[1]
)LUA";

const std::map<std::string, std::string>& scripts() {
    static const std::map<std::string, std::string> all{
        {"join", std::string(kRoomLua) + kJoinLua},
        {"poll", std::string(kRoomLua) + kPollLua},
        {"send", std::string(kRoomLua) + kSendLua},
        {"leave", std::string(kRoomLua) + kLeaveLua},
        {"window", kWindowLua},
        {"seen", kSeenLua},
        {"reconcile", kReconcileLua},
    };
    return all;
}

}  // namespace

void RedisRoomStore::fireScript(const std::string& name, const std::string& key,
                                const std::vector<std::string>& args) {
    if (!m_up || !m_commands)
        return;
    std::vector<std::string> command{"EVALSHA", m_sha[name], "1", key};
    command.insert(command.end(), args.begin(), args.end());
    m_commands->fire(command);
}

namespace {

std::string roomKey(const std::string& roomId) {
    return "crv:{" + roomId + "}:m";
}

// How far `at` lies from now: the expiry of tests looks ahead in time; Redis's clock is the one used.
long long shiftMs(SteadyClock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - SteadyClock::now()).count();
}

std::string memoryMs() {
    return std::to_string(std::chrono::milliseconds(kKeyMemory).count());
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

RedisRoomStore::RedisRoomStore(asio::any_io_executor executor, StoreLimits limits, RedisAddress address,
                               Log log)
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
                    if (tick % 60 == 0)
                        std::erase_if(m_verifiedKeys, [now = SteadyClock::now()](const auto& entry) {
                            return now - entry.second.at >= kVerifiedKeyReuse;
                        });
                    if (tick % 5 == 0)
                        co_await expire(SteadyClock::now());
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
            m_log(std::string(wasUp ? "redis: connected again to " : "redis: connected to ") +
                  m_address.describe());
            wasUp = true;
            wakeAll();  // a held poll may have missed its wake while the channel was away
            // Until a connection drops.
            m_retry->expires_at(SteadyClock::time_point::max());
            boost::system::error_code ec;
            co_await m_retry->async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (!*alive || m_stopping)
                co_return;
        } catch (const std::exception& e) {
            m_limitedLog("connect",
                         "redis: cannot reach " + m_address.describe() + ": " + e.what() + "; trying again");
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

std::vector<std::string> RedisRoomStore::roomArgs(const std::string& roomId, const std::string& client,
                                                  long long shift) const {
    // A room's keys outlive its last activity long enough for every peer to be noticed silent first.
    const auto ttl = std::max<long long>(5 * 60 * 1000, 4 * m_limits.peerTimeout.count());
    return {roomId,
            std::to_string(ttl),
            std::to_string(m_limits.maxQueuedPerPeer),
            std::to_string(m_limits.maxQueuedBytesPerPeer),
            std::to_string(kEntryOverhead),
            kWakeChannel,
            client,
            std::to_string(shift)};
}

std::shared_ptr<const void> RedisRoomStore::chargeAnswer(std::size_t bytes) {
    return holdBytes(m_answerBytes, bytes);
}

void RedisRoomStore::heard(const std::string& roomId, const std::string& peerId) {
    const std::vector<std::string> args{"heard", roomId + '\n' + peerId,
                                        std::to_string(kSeenIndexLifetimeMs)};
    fireScript("seen", kSeenIndex, args);
}

awaitable<bool> RedisRoomStore::admitWindow(const std::string& key, std::size_t limit) {
    static std::uint64_t unique = 0;
    const std::string member = m_tagKey.substr(0, 8) + ":" + std::to_string(++unique);
    const std::vector<std::string> a4{std::to_string(limit), member};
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
    // Read and kept for another while in one step.
    const std::vector<std::string> get{"GETEX", key, "PX", memoryMs()};
    const RedisValue bound = co_await m_commands->command(get);
    if (bound.isError())
        throw std::runtime_error("peer key lookup: " + bound.text);
    if (bound.type == RedisValue::Type::string) {
        // Empty: a station that was admitted without a key, served as before; nobody claims its id.
        if (bound.text.empty())
            co_return std::nullopt;
        if (!request.peerKey || !tokensEqual(*request.peerKey, bound.text))
            co_return Reply::error(403, "this peer id belongs to another station");
        m_verifiedKeys[request.peerId] = VerifiedKey{bound.text, now};
        co_return std::nullopt;
    }
    // No binding. For a peer that is no member, the admission binds it (or marks it keyless). A member
    // whose binding Redis lost (eviction, an old snapshot) is bound again by its next keyed request;
    // until then a request without a key is not served as the member.
    const std::vector<std::string> c7{"HEXISTS", roomKey(request.roomId), request.peerId};
    const RedisValue member = co_await m_commands->command(c7);
    if (member.isError())
        throw std::runtime_error("peer lookup: " + member.text);
    if (integerOf(member) == 0)
        co_return std::nullopt;
    if (!request.peerKey)
        co_return Reply::error(403, "this peer id belongs to another station");
    if (co_await bind(request.peerId, *request.peerKey))
        co_return std::nullopt;
    // Another request bound it a moment ago: compare with that binding.
    co_return co_await checkKey(request);
}

awaitable<bool> RedisRoomStore::bind(const std::string& peerId, const std::string& peerKey) {
    const std::vector<std::string> c9{"SET", "crv:pk:" + peerId, peerKey, "NX", "PX", memoryMs()};
    const RedisValue set = co_await m_commands->command(c9);
    if (set.isError())
        throw std::runtime_error("peer key binding: " + set.text);
    co_return set.type != RedisValue::Type::nil;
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
    auto args = roomArgs(roomId, client);
    args.insert(args.end(), {request.peerId, std::string(name(request.role)),
                             std::to_string(m_limits.maxParentsPerRoom), known ? "1" : "0"});
    const std::string k13 = roomKey(roomId);
    RedisValue joined = co_await script("join", k13, args);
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
    }
    if (status(joined) == 409)
        co_return Reply::error(409, text(joined, 1));
    if (status(joined) != 200)
        throw std::runtime_error("join answered " + std::to_string(status(joined)));
    // Only an admitted peer binds its id to its key (or is marked as a station without one): refused
    // requests leave nothing behind.
    co_await bind(request.peerId, request.peerKey.value_or(""));
    if (elsewhere) {
        auto leaving = roomArgs(previous.text, client);
        leaving.insert(leaving.end(), {request.peerId, "move", ""});
        const std::string k16 = roomKey(previous.text);
        co_await script("leave", k16, leaving);
        const std::vector<std::string> c17{"ZREM", kSeenIndex, previous.text + '\n' + request.peerId};
        m_commands->fire(c17);
    }
    const std::vector<std::string> c18{"SET", "crv:peer:" + request.peerId, roomId, "PX", memoryMs()};
    m_commands->fire(c18);
    heard(roomId, request.peerId);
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

awaitable<Reply> RedisRoomStore::join(const SignalRequest& request, std::string client) {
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

awaitable<Reply> RedisRoomStore::poll(const SignalRequest& request, std::string client,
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
        auto args = roomArgs(request.roomId, client);
        args.insert(args.end(), {request.peerId, std::string(name(request.role)),
                                 std::to_string(request.since), std::to_string(m_limits.maxMessagesPerPoll),
                                 "first", std::to_string(m_limits.maxAnswerBytes)});
        const std::size_t firstOrAfter = args.size() - 2;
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
        if (status(looked) != 200)
            throw std::runtime_error("poll answered " + std::to_string(status(looked)));
        heard(request.roomId, request.peerId);
        const std::vector<std::string> c26{"PEXPIRE", "crv:peer:" + request.peerId, memoryMs()};
        m_commands->fire(c26);
        if (waiter && looked.elements.size() <= 2) {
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
                co_return Reply::ok(
                    Json{{"ok", true}, {"messages", Json::array()}, {"since", request.since}});
            args[firstOrAfter] = "after";
            const std::string k27 = roomKey(request.roomId);
            looked = co_await script("poll", k27, args);
        }
        unregister();
        Reply reply;
        reply.text = R"({"ok":true,"messages":[)";
        for (std::size_t i = 2; i < looked.elements.size(); ++i) {
            if (i > 2)
                reply.text += ',';
            reply.text += looked.elements[i].text;
        }
        reply.text += R"(],"since":)" + text(looked, 1) + "}";
        co_return reply;
    } catch (const std::exception& e) {
        unregister();
        co_return unavailable(e.what());
    }
}

awaitable<Reply> RedisRoomStore::send(const SignalRequest& request, std::string client) {
    try {
        if (!m_up)
            throw RedisUnavailable("not connected");
        if (auto denied = co_await checkKey(request))
            co_return *denied;
        const Json asBaby = envelope(request, DeviceRole::baby);
        auto args = roomArgs(request.roomId, client);
        args.insert(args.end(),
                    {request.peerId, request.toPeerId.value_or(""), asBaby.dump(),
                     envelope(request, DeviceRole::parent).dump(),
                     isBabyReport(DeviceRole::baby, asBaby) ? reportKind(asBaby).key : std::string(),
                     std::to_string(m_limits.sendsPerSecond), std::to_string(m_limits.sendBurst),
                     std::to_string(m_limits.maxMemoryBytes),
                     std::to_string(m_limits.maxMemoryBytesPerClient), std::to_string(*m_answerBytes)});
        const std::string k29 = roomKey(request.roomId);
        const RedisValue sent = co_await script("send", k29, args);
        switch (status(sent)) {
            case 200:
                break;
            case 403:
                co_return Reply::error(403, "not joined to this room");
            case 429:
                co_return Reply::error(429, "sending too fast, try again later", 1);
            case 430:
                m_limitedLog("queue", "room " + keyedTag(m_tagKey, request.roomId) +
                                          ": a peer's queue is full, message dropped");
                co_return Reply::error(429, "the peer's message queue is full");
            case 431:
                m_limitedLog("client-memory",
                             "an address holds its whole share of the memory budget; its sends are refused");
                co_return Reply::error(429,
                                       "too many undelivered messages from this address, try again later", 5);
            case 503:
                m_limitedLog("memory", "queued messages reached the memory budget; sends are refused");
                co_return Reply::error(503, "the server is busy, try again later", 5);
            default:
                throw std::runtime_error("send answered " + std::to_string(status(sent)));
        }
        co_return Reply::ok(Json{{"ok", true}, {"delivered", integerOf(sent.elements.at(1))}});
    } catch (const std::exception& e) {
        co_return unavailable(e.what());
    }
}

awaitable<Reply> RedisRoomStore::hangup(const SignalRequest& request, std::string client) {
    try {
        if (!m_up)
            throw RedisUnavailable("not connected");
        if (auto denied = co_await checkKey(request))
            co_return *denied;
        auto args = roomArgs(request.roomId, client);
        if (request.toPeerId)
            args.insert(args.end(),
                        {request.peerId, "notice", *request.toPeerId, std::to_string(m_limits.sendsPerSecond),
                         std::to_string(m_limits.sendBurst)});
        else
            args.insert(args.end(), {request.peerId, "hangup", std::to_string(kDepartureMs)});
        const std::string k30 = roomKey(request.roomId);
        const RedisValue left = co_await script("leave", k30, args);
        if (status(left) == 429)
            co_return Reply::error(429, "sending too fast, try again later", 1);
        if (!request.toPeerId && status(left) == 1)
            co_await forget(request.roomId, request.peerId);
        co_return Reply::ok();
    } catch (const std::exception& e) {
        co_return unavailable(e.what());
    }
}

awaitable<void> RedisRoomStore::expire(SteadyClock::time_point now) {
    const long long shift = shiftMs(now);
    const std::vector<std::string> silentArgs{"silent", std::to_string(shift),
                                              std::to_string(m_limits.peerTimeout.count()), "1000"};
    const RedisValue silent = co_await script("seen", kSeenIndex, silentArgs);
    for (const RedisValue& entry : silent.elements) {
        const auto cut = entry.text.find('\n');
        if (cut == std::string::npos) {
            const std::vector<std::string> c32{"ZREM", kSeenIndex, entry.text};
            m_commands->fire(c32);
            continue;
        }
        const std::string roomId = entry.text.substr(0, cut), peerId = entry.text.substr(cut + 1);
        auto args = roomArgs(roomId, {}, shift);
        args.insert(args.end(), {peerId, "expire", std::to_string(m_limits.peerTimeout.count())});
        // Whichever instance gets here first drops the peer; the others find it gone.
        const std::string k33 = roomKey(roomId);
        const RedisValue left = co_await script("leave", k33, args);
        if (status(left) == 1)
            m_limitedLog("silent",
                         "room " + keyedTag(m_tagKey, roomId) + ": a peer stopped polling, dropped");
        if (status(left) == 2) {
            // Heard of in its room (it sends but does not poll): the index moves on past it, so the
            // sweep never sticks at the same head.
            const std::vector<std::string> c34{"ZADD", kSeenIndex, "XX", text(left, 1), entry.text};
            m_commands->fire(c34);
        } else {
            co_await forget(roomId, peerId);
        }
    }
    // What rooms that expired whole still had on the counts comes off, a stretch at a time.
    for (int page = 0; page < 8; ++page) {
        const std::vector<std::string> reconcileArgs{m_reconcileCursor, "500"};
        const RedisValue next = co_await script("reconcile", kRoomBytes, reconcileArgs);
        m_reconcileCursor = next.text.empty() ? "0" : next.text;
        if (m_reconcileCursor == "0")
            break;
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
