-- A key starts a loop of requests to a server that sends a byte a second, each one
-- caught by pcall: the call is stopped at its time ceiling, inside its first request,
-- and the editor answers the keys that follow.
local zuv = require("zuv")
local net = require("zuv.net")
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "dripper-ready") end)
zuv.register({
  commands = {
    {id = "dripper.loop", title = "Dripper: Loop", handler = function()
      while true do pcall(net.get, "{http}/drip") end
    end},
  },
  keybindings = {{key = "f7", command = "dripper.loop"}},
})
