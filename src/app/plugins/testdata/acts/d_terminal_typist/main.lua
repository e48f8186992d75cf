-- May drive terminals: its typing reaches a focused terminal.
local zuv = require("zuv")
function type_text(text)
  zuv.type(text)
  return "posted"
end
