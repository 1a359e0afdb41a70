-- Whether the request may act as `peer` in this room, before it moves the peer out of it into another:
-- {STATUS.ok}, or the refusal owner() in the room part gives.
local refused = owner(ARGV[ARG.peer])
if refused then return refused end
return {STATUS.ok}
