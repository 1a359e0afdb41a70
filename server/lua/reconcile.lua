-- Takes off the counts what rooms that are gone (their keys expired whole) still had on them, one
-- stretch of crv:rb (KEYS[1]) at a time, from `cursor`, `count` fields. Answers the next cursor.
local page = redis.call('HSCAN', KEYS[1], ARGV[ARG.cursor], 'COUNT', ARGV[ARG.count])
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
