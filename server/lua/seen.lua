-- The index of when each peer was last heard of (KEYS[1], crv:seen). Mode 'heard': `entry` ("room\npeer")
-- was heard of now, and the index lives `lifetime` ms more. Mode 'silent': answers up to `most` entries
-- silent for `timeout` ms (Redis's clock shifted by `skew`, tests only).
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
if ARGV[ARG.mode] == 'heard' then
  redis.call('ZADD', KEYS[1], now, ARGV[ARG.entry])
  redis.call('PEXPIRE', KEYS[1], ARGV[ARG.lifetime])
  return 1
end
local cutoff = now + tonumber(ARGV[ARG.skew]) - tonumber(ARGV[ARG.timeout])
return redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', string.format('%.0f', cutoff), 'LIMIT', 0, ARGV[ARG.most])
