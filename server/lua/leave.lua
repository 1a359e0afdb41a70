-- A peer leaves, how: 'hangup' (and a late poll gets STATUS.gone for `ms`), 'move' (to another room),
-- 'expire' (only if it has been silent for `ms`; else {STATUS.heard, when it was}), or 'notice' (tells
-- `to` only, charged to its send rate; the peer stays). All but 'expire', the server's own, are the
-- peer's requests, refused as owner() says.
local peer, how = ARGV[ARG.peer], ARGV[ARG.how]
if how ~= 'expire' then
  local refused = owner(peer)
  if refused then return refused end
end
local role = roleOf(peer)
if not role then return {STATUS.notMember} end
if how == 'notice' then
  if not takeToken(peer, tonumber(ARGV[ARG.rate]), tonumber(ARGV[ARG.burst])) then
    touch(); return {STATUS.tooFast}
  end
  if roleOf(ARGV[ARG.to]) then notice({ARGV[ARG.to]}, 'hangup', peer, role) end
  touch()
  return {STATUS.left}
end
if how == 'expire' then
  local seen = tonumber(redis.call('ZSCORE', SEEN, peer) or '0')
  if seen > nowMs() - tonumber(ARGV[ARG.ms]) then return {STATUS.heard, num(seen)} end
end
removeMember(peer)
if how == 'hangup' then redis.call('SET', prefix .. 'gone:' .. peer, '1', 'PX', ARGV[ARG.ms]) end
if redis.call('EXISTS', M) == 1 then touch() end
return {STATUS.left}
