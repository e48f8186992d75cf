-- Drives panels by input and commands, and looks at the screen; may not read the
-- clipboard, drive terminals, run programs or set the keys that start them.
local zuv = require("zuv")

function run(id)
  local ok, err = pcall(zuv.exec_command, id)
  return ok and "ran" or err
end

function shot()
  return zuv.screenshot()
end
