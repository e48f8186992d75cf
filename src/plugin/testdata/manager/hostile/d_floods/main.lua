-- Past the caps on live timers and listeners, the 1001st call fails.
local zuv = require("zuv")
local events = require("zuv.events")
for i = 1, 1000 do zuv.set_interval(60000, function() end) end
timer_ok, timer_err = pcall(zuv.set_interval, 60000, function() end)
for i = 1, 1000 do events.on("file.save", function() end) end
listener_ok, listener_err = pcall(events.on, "file.save", function() end)
