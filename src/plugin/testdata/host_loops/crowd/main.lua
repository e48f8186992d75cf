-- A thousand listeners of one event and a thousand timers due at once, each spending
-- its time in host calls: together they would hold the editor a thousand times the
-- limit of one call.
local events = require("zuv.events")
local fs = require("zuv.fs")
local zuv = require("zuv")

started = 0

local function spin()
  started = started + 1
  for i = 1, 1000000 do fs.write("/spin/out.txt", "x") end
end

for i = 1, 1000 do events.on("file.open", spin) end

function arm_timers()
  for i = 1, 1000 do zuv.set_timeout(0, spin) end
end

