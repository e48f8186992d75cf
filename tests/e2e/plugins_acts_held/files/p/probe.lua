-- Tries the doors a plugin reaches besides its own calls: saves it sets off, panels it
-- drives, questions it answers, a quit, and the small doors. Writes one "name: result"
-- line each to probes.txt. The user has a shell open that printed TERMSECRET, and an
-- unsaved edit in a.txt.
local editor = require("zuv.editor")
local settings = require("zuv.settings")

zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "held-ready") end)

zuv.register({commands = {{id = "held.probe", title = "Held: Probe", handler = function()
  -- A file it may only read, changed and saved by a command.
  zuv.open_file("{work}/../home/.bashrc")
  editor.set_line(1, "touch MARKER-bashrc")
  try("save bashrc", zuv.exec_command, "file.save")

  -- Small doors.
  note("write read-only", fs.write("ro.txt", "x"))
  try("set empty key", settings.set, "", 1)
  try("set spaced key", settings.set, " terminal.shell", "/bin/sh")
  try("set doubled dot", settings.set, "terminal..shell", "/bin/sh")
  try("exec debug.simulateClick", zuv.exec_command, "debug.simulateClick")
  local shot = zuv.screenshot()
  note("screenshot without terminals", not shot:find("TERMSECRET", 1, true), "shows the terminal")
  try("exec debug.screenshot", zuv.exec_command, "debug.screenshot")
  zuv.clipboard_write("SECRET-CLIP")

  steps(pasteAndQuitSteps(), 1, function() steps({
    {fn = function()
      note("editor keeps the edit", editor.buffer_text():find("touch MARKER-bashrc", 1, true), editor.buffer_text())
    end},
    -- The apps panel's Enter starts the user's application.
    {fn = function() zuv.exec_command("sidebar.apps"); zuv.exec_command("sidebar.focus") end},
    {name = "apps enter", action = "key", args = "enter"},
    -- The Changes panel's discard, confirmed by input: refused at the key, as the
    -- repository lies outside the folders it may read.
    {fn = function() zuv.exec_command("sidebar.changes") end, action = "wait-for", args = "f.txt"},
    {action = "click", args = function() return find("f.txt") end},
    {fn = function() zuv.exec_command("sidebar.focus") end, name = "discard key", action = "key", args = "d"},
    {name = "confirm discard", action = "key", args = "enter"},
    {name = "confirm discard by its key", action = "key", args = "right enter"},
    {name = "close discard question", action = "key", args = "escape"},
  }, 1, finish) end)
end}}})
