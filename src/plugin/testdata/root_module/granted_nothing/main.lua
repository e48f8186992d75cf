-- Granted nothing: every guarded call is refused before the host is reached.
local zuv = require("zuv")
local lines = {}
local function try(name, f, ...)
  local ok, err = pcall(f, ...)
  lines[#lines + 1] = name .. ": " .. tostring(err)
end
local f = function() end
try("exec_command", zuv.exec_command, "x")
try("list_commands", zuv.list_commands)
try("clipboard_write", zuv.clipboard_write, "x")
try("click", zuv.click, 1, 2)
try("drag", zuv.drag, 0, 0, 5, 3)
try("key", zuv.key, "ctrl+q")
try("type", zuv.type, "x")
try("screenshot", zuv.screenshot)
try("focus_panel", zuv.focus_panel, "editor")
try("open_drawer", zuv.open_drawer, {render = f})
try("open_tab", zuv.open_tab, {render = f})
try("focus_tab", zuv.focus_tab, "x")
try("command_line.show", zuv.command_line.show)
try("open_changes blank", zuv.open_changes, {diff = "  "})
try("open_changes title", zuv.open_changes, {diff = "d", title = {}})
result = table.concat(lines, "\n")
