-- Runs built-in commands that reach what its grant does not: the clipboard, terminals,
-- the settings, programs, plugin installs.
local zuv = require("zuv")
local editor = require("zuv.editor")

-- "ran", "absent", or the error exec_command raised.
function try_command(id)
  local ok, res = pcall(zuv.exec_command, id)
  if not ok then return res end
  return res and "ran" or "absent"
end

-- Pastes the clipboard into a new document and reads it back.
function paste_and_read()
  zuv.exec_command("file.new")
  pcall(zuv.exec_command, "editor.paste")
  return editor.buffer_text()
end
