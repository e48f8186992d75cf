-- A loop of storage writes, a few instructions and a 900 KB value each: the call's time
-- limit stops it, and what it stored is written when the call returns.
local zuv = require("zuv")
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "looper-ready") end)
local storage = require("zuv.storage")
zuv.register({
  commands = {
    {id = "looper.spin", title = "Looper: Spin", handler = function()
      local v = string.rep("x", 900000)
      while true do storage.set("k", v) end
    end},
    {id = "looper.after", title = "Looper: After", handler = function()
      zuv.notify("looper still runs: " .. #storage.get("k"), "info")
    end},
  },
})
