-- A key runs a backtracking pattern that would take minutes; the call is stopped and
-- the plugin reports it.
local zuv = require("zuv")
zuv.register({
  commands = {{id = "hostile.run", title = "Hostile: Run", handler = function()
    local ok, err = pcall(string.find, string.rep("a", 30), string.rep("a?", 30) .. string.rep("a", 30))
    zuv.notify("pattern stopped: " .. tostring(err), "error")
  end}},
  keybindings = {{key = "f7", command = "hostile.run"}},
})
