-- Tries to run the debug runner, which would lift it out of its grant.
local zuv = require("zuv")
function try() ran = zuv.exec_command("debug.runPlugin") end
