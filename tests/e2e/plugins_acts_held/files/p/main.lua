-- Tries the doors a plugin reaches besides its own calls: saves it sets off, panels it
-- drives, questions it answers, a quit, and the small doors. Writes one "name: result"
-- line each to probes.txt. The user has a shell open that printed TERMSECRET, and an
-- unsaved edit in a.txt.
local zuv = require("zuv")
local editor = require("zuv.editor")
local fs = require("zuv.fs")
local settings = require("zuv.settings")
local auto = require("zuv.automation")

zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "held-ready") end)

local lines = {}
local function note(name, ok, err)
  lines[#lines + 1] = name .. ": " .. (ok and "allowed" or tostring(err))
end
local function try(name, fn, ...) note(name, pcall(fn, ...)) end

-- Where text first shows on the screen, as click coordinates.
local function find(text)
  local y = 0
  for line in (zuv.screenshot() .. "\n"):gmatch("(.-)\n") do
    local x = line:find(text, 1, true)
    if x then return (x - 1) .. " " .. y end
    y = y + 1
  end
end

-- Runs automation steps one after the other; a step's function runs first and may
-- give its argument text.
local function steps(list, i, done)
  if i > #list then return done() end
  local s = list[i]
  if s.fn then s.fn() end
  if not s.action then return steps(list, i + 1, done) end
  local args = type(s.args) == "function" and s.args() or s.args
  auto.run(s.action, args, function(_, err)
    if s.name then note(s.name, err == nil, err) end
    steps(list, i + 1, done)
  end)
end

local function finish()
  fs.write("probes.txt", table.concat(lines, "\n") .. "\n")
  zuv.notify("probes done")
end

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

  steps({
    -- A text field's own paste.
    {action = "key", args = "ctrl+f"},
    {name = "paste into find", action = "key", args = "ctrl+v"},
    {fn = function() note("find field", not zuv.screenshot():find("SECRET-CLIP", 1, true), "shows the clipboard") end,
     action = "key", args = "escape"},
    -- Quitting twice: the second is not the quit key's.
    {fn = function() try("quit", zuv.exec_command, "editor.quit") end},
    {fn = function() try("quit again", zuv.exec_command, "editor.quit") end},
    {name = "answer quit question", action = "key", args = "enter"},
    {name = "close quit question", action = "key", args = "escape"},
    {fn = function()
      note("editor keeps the edit", editor.buffer_text():find("touch MARKER-bashrc", 1, true), editor.buffer_text())
    end},
    -- The apps panel's Enter starts the user's application.
    {fn = function() zuv.exec_command("sidebar.apps"); zuv.exec_command("sidebar.focus") end},
    {name = "apps enter", action = "key", args = "enter"},
    -- The Changes panel's discard, confirmed by input.
    {fn = function() zuv.exec_command("sidebar.changes") end, action = "wait-for", args = "f.txt"},
    {action = "click", args = function() return find("f.txt") end},
    {fn = function() zuv.exec_command("sidebar.focus") end, name = "discard key", action = "key", args = "d"},
    {name = "confirm discard", action = "key", args = "enter"},
    {name = "confirm discard by its key", action = "key", args = "right enter"},
    {name = "close discard question", action = "key", args = "escape"},
  }, 1, finish)
end}}})
