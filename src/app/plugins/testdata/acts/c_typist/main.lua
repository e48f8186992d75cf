-- Types into whatever has the focus, a terminal included.
local zuv = require("zuv")

function press(keys)
  local ok, err = pcall(zuv.key, keys)
  return ok and "posted" or err
end

function type_text(text)
  local ok, err = pcall(zuv.type, text)
  return ok and "posted" or err
end
