-- One call each with 50 MiB of text.
local zuv = require("zuv")
function go()
  local big = string.rep("x", 50 * 2^20)
  zuv.log(big)
  zuv.set_echo(big)
  zuv.notify(big)
end
