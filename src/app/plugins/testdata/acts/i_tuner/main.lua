-- May change the tab size only; opens pickers and answers them to change other settings.
local zuv = require("zuv")

function run(id)
  local ok, err = pcall(zuv.exec_command, id)
  return ok and "ran" or err
end
