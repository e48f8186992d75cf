-- A key runs a backtracking pattern that would take minutes: the call is stopped and
-- nothing more of it runs, not even its own report; the Output panel says why, and the
-- plugin's next call runs.
local zuv = require("zuv")
zuv.register({
  commands = {
    {id = "hostile.run", title = "Hostile: Run", handler = function()
      pcall(string.find, string.rep("a", 30), string.rep("a?", 30) .. string.rep("a", 30))
      zuv.notify("reported from inside", "error")
    end},
    {id = "hostile.after", title = "Hostile: After", handler = function()
      zuv.notify("the next call runs", "info")
    end},
  },
  keybindings = {{key = "f7", command = "hostile.run"}, {key = "f8", command = "hostile.after"}},
})
