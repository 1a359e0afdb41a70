-- A sliding minute of admissions under KEYS[1]: admits `member` (answers 1) while fewer than `limit`
-- were admitted in the last minute, else answers 0.
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now - 60000)
if redis.call('ZCARD', KEYS[1]) >= tonumber(ARGV[ARG.limit]) then return 0 end
redis.call('ZADD', KEYS[1], now, ARGV[ARG.member])
redis.call('PEXPIRE', KEYS[1], 60000)
return 1
