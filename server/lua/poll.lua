-- A peer's poll: acknowledges up to its cursor and answers what waits, within the counts.
-- Answers {STATUS.ok, cursor, texts...}, {STATUS.gone} for a peer that hung up, {STATUS.admit} to
-- admit it first, or the refusal of owner(). The look is 'first', or 'after' for the second look of a
-- held poll.
local peer, role, since = ARGV[ARG.peer], ARGV[ARG.role], ARGV[ARG.since]
local refused = owner(peer)
if refused then return refused end
local most, mostBytes = tonumber(ARGV[ARG.most]), tonumber(ARGV[ARG.mostBytes])
local after = ARGV[ARG.look] == 'after'
local r = roleOf(peer)
if not r then
  if after then return {STATUS.ok, since} end
  if redis.call('EXISTS', prefix .. 'gone:' .. peer) == 1 then return {STATUS.gone} end
  return {STATUS.admit}
end
if r ~= role and not after then return {STATUS.admit} end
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
local out = {STATUS.ok, since}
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
