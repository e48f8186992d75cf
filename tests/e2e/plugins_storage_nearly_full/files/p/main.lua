-- A thousand small values set in one call on a store of 900 KB: each set costs what its
-- value costs, and the file is written once, when the call returns.
local zuv = require("zuv")
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "filler-ready") end)
local storage = require("zuv.storage")
zuv.register({
  commands = {
    {id = "filler.go", title = "Filler: Go", handler = function()
      local filler = string.rep("f", 9000)
      for i = 1, 100 do storage.set("fill" .. i, filler) end
      local value = string.rep("v", 100)
      for i = 1, 1000 do storage.set("k" .. i, value) end
      zuv.notify("filled " .. #storage.keys(), "info")
    end},
  },
})
