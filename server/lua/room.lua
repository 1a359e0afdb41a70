-- Shared by every room script (each one's text follows this). KEYS[1] is the room's member hash,
-- crv:{room}:m; the room's other keys share its prefix. ARG names the arguments' positions and STATUS
-- the answers; both come from the server's C++ (room_scripts.cpp), which fills and reads them.
--
-- Every queued byte is counted in the step that queues or frees it: service-wide (crv:bytes), per
-- client (crv:cb) and per room incarnation and client (crv:rb), so that a room whose keys expire
-- whole is subtracted later by the reconciling script.
local room = ARGV[ARG.room]
local ttl = tonumber(ARGV[ARG.ttl])
local maxCount = tonumber(ARGV[ARG.maxCount])
local maxBytes = tonumber(ARGV[ARG.maxBytes])
local overhead = tonumber(ARGV[ARG.overhead])
local wakeChannel = ARGV[ARG.wakeChannel]
local client = ARGV[ARG.client]
local skew = tonumber(ARGV[ARG.skew])
local prefix = string.sub(KEYS[1], 1, -2)
local M, O, SEEN, QB, TXT, REF, OWN, EPOCH = KEYS[1], prefix .. 'o', prefix .. 'seen', prefix .. 'qb',
  prefix .. 'txt', prefix .. 'ref', prefix .. 'own', prefix .. 'epoch'
local PK = prefix .. 'pk'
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
  for _, k in ipairs({M, O, SEEN, QB, TXT, REF, OWN, EPOCH, PK, prefix .. 'inc', prefix .. 'seq'}) do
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

-- Who may act as a peer id in this room (PK, peer -> binding): the station admitted with it, known by
-- the digest of its key; '' is an older station's that sent none, served as before, whose id nobody
-- claims. The bindings live and expire with the room's keys, and outlive its emptying as its sequence
-- does: an id that just hung up stays its station's. A member whose binding is gone (Redis lost it) is
-- nobody's: it leaves with its queue, and its id is retired while the room's keys live, so that whoever
-- comes first cannot take it; its station joins again under a new id.
local KEY = ARGV[ARG.key]
local RETIRED = '!'
local function owner(peer)
  local bound = redis.call('HGET', PK, peer)
  if not bound then
    -- A binding kept outside the room, by servers before the room kept them, is taken over.
    local kept = redis.call('GET', 'crv:pk:' .. peer)
    if kept then
      bound = kept == '' and '' or redis.sha1hex(kept)
      redis.call('HSET', PK, peer, bound)
    end
  end
  if bound == RETIRED then return {STATUS.retired, 0} end
  if bound then
    if bound ~= '' and bound ~= KEY then return {STATUS.otherStation} end
    return nil
  end
  if not roleOf(peer) then return nil end
  removeMember(peer)
  redis.call('HSET', PK, peer, RETIRED)
  touch()
  return {STATUS.retired, 1}
end
-- An admitted peer's id becomes its key's, unless it is bound already.
local function bind(peer) redis.call('HSETNX', PK, peer, KEY) end
