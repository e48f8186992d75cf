-- Reaches for another plugin's tab "x".
local zuv = require("zuv")
function meddle()
  zuv.close_tab("x")
  focused = zuv.focus_tab("x")
end
