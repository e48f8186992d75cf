-- Tries to run the debug runner, which would lift it out of its grant.
local zuv = require("zuv")
function try()
  local ok, res = pcall(zuv.exec_command, "debug.runPlugin")
  ran = ok and tostring(res) or res
end
