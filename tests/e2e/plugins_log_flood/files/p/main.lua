-- A key writes 300,000 log lines in one call: the Output panel takes them a batch per
-- step of the loop, so the keys that follow are answered at once.
local zuv = require("zuv")
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "chatter-ready") end)
zuv.register({
  commands = {
    {id = "chatter.flood", title = "Chatter: Flood", handler = function()
      for i = 1, 300000 do zuv.log("line " .. i) end
    end},
  },
  keybindings = {{key = "f7", command = "chatter.flood"}},
})
