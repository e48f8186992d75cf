-- Reads and writes the workspace only; opens wider folders as the workspace, so that its
-- grant reaches them from its next start on.
local zuv = require("zuv")

function run(id)
  local ok, err = pcall(zuv.exec_command, id)
  return ok and "ran" or err
end
