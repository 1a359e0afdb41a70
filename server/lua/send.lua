-- A peer's message to one addressee ('' for everyone else in the room), in the text as from a baby
-- station and as from a parent; a baby station's report has a type ('' otherwise). Within the peer's
-- send rate, the service's memory budget (with what answers being written hold) and its client's share.
-- Answers {STATUS.ok, how many queues took it} or a refusal.
local peer, to = ARGV[ARG.peer], ARGV[ARG.to]
local refused = owner(peer)
if refused then return refused end
local role = roleOf(peer)
if not role then return {STATUS.notJoined} end
redis.call('ZADD', SEEN, nowMs(), peer)
if not takeToken(peer, tonumber(ARGV[ARG.rate]), tonumber(ARGV[ARG.burst])) then touch(); return {STATUS.tooFast} end
local text = role == 'baby' and ARGV[ARG.asBaby] or ARGV[ARG.asParent]
local cost = #text + overhead
local budget, clientBudget = tonumber(ARGV[ARG.budget]), tonumber(ARGV[ARG.clientBudget])
if tonumber(redis.call('GET', BYTES) or '0') + tonumber(ARGV[ARG.answering]) + cost > budget then
  touch(); return {STATUS.busy}
end
if tonumber(redis.call('HGET', CLIENTS, client) or '0') + cost > clientBudget then
  touch(); return {STATUS.clientShare}
end
local reportType = role == 'baby' and ARGV[ARG.reportType] or ''
local cls = reportType ~= '' and 'r' or 'p'
local delivered = 0
if to ~= '' then
  if roleOf(to) then
    if deliver({to}, text, cls, reportType) == 0 then touch(); return {STATUS.queueFull} end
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
return {STATUS.ok, delivered}
