-- A peer joins the room: a baby station, or a parent while the room has room.
-- Answers {status, error text}: STATUS.miss is a join into a room without a baby station, which the
-- service-wide brake must allow first (then missAllowed is '1'); or the refusal of owner().
local peer, role, maxParents = ARGV[ARG.peer], ARGV[ARG.role], tonumber(ARGV[ARG.maxParents])
local refused = owner(peer)
if refused then return refused end
local r = roleOf(peer)
if r and r ~= role then removeMember(peer); r = nil end
if not r then
  local baby = babyPeer()
  if role == 'baby' and baby then touch(); return {STATUS.conflict, 'room already has a baby station'} end
  if role == 'parent' then
    local parents = 0
    for _, p in ipairs(members()) do
      if roleOf(p) == 'parent' then parents = parents + 1 end
    end
    if parents >= maxParents then touch(); return {STATUS.conflict, 'room is full'} end
    if not baby and ARGV[ARG.missAllowed] ~= '1' then touch(); return {STATUS.miss, 'miss'} end
  end
  redis.call('HSET', M, peer, role)
  -- Only an admitted peer binds its id: refused joins leave nothing behind.
  bind(peer)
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
return {STATUS.ok, ''}
