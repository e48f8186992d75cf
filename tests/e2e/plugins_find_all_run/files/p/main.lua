-- Each b of a long run might begin a b…c, so searching match by match reads the rest of
-- the run for every match; find_all takes the run in one pass.
local zuv = require("zuv")
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "finder-ready") end)
local regex = require("zuv.regex")
zuv.register({
  commands = {
    {id = "finder.go", title = "Finder: Go", handler = function()
      local all = regex.compile("b(?:b*c)?"):find_all(string.rep("b", 300000))
      zuv.notify("found " .. #all .. " last " .. all[#all].s .. "-" .. all[#all].e, "info")
    end},
  },
})
