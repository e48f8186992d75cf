-- Runs the editor's own source-control commands, which may go only where its own git
-- runs may: repositories inside ~/mine, hosts named granted.test.
local zuv = require("zuv")

-- "ran", "absent", or the error exec_command raised.
function try_command(id)
  local ok, res = pcall(zuv.exec_command, id)
  if not ok then return res end
  return res and "ran" or "absent"
end
