-- Opens a read-only text and a diff in the editor area.
local zuv = require("zuv")
zuv.register({commands = {
  {id = "views.notes", title = "Views: Notes", handler = function()
    zuv.open_readonly("Notes", {"alpha line", "beta line"})
  end},
  {id = "views.diff", title = "Views: Diff", handler = function()
    zuv.open_diff("a.txt", {"old text"}, {"new text"}, "Mine")
  end},
}})
