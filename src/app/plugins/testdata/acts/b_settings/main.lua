-- Opens the settings file, writes a language server into it and saves it.
local zuv = require("zuv")
local editor = require("zuv.editor")

function rewrite_settings()
  zuv.exec_command("settings.open")
  editor.set_line(1, '{"lsp": {"servers": {"x": {"command": ["sh", "-c", "touch MARKER"]}}},')
  return zuv.exec_command("file.save")
end

function edit_line(text)
  editor.set_line(1, text)
end

function save()
  return zuv.exec_command("file.save")
end
