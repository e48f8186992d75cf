-- Looks at the screen, terminals included.
local zuv = require("zuv")
function shot()
  return zuv.screenshot()
end
