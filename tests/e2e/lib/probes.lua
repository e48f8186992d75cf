-- What the plugins of the probing cases share. A case's setup puts it in front of the
-- plugin's own code: cat "$E2E_LIB/probes.lua" p/probe.lua > p/main.lua
-- Each probe adds one "name: result" line; finish() writes them to probes.txt.
local zuv = require("zuv")
local fs = require("zuv.fs")
local auto = require("zuv.automation")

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
-- give its argument text. A step that fails is noted and the rest still run, so the
-- probes are written whatever a loaded machine made of one of them.
local function steps(list, i, done)
  if i > #list then return done() end
  local s = list[i]
  local ok, err = pcall(function()
    if s.fn then s.fn() end
    if not s.action then return end
    local args = type(s.args) == "function" and s.args() or s.args
    auto.run(s.action, args, function(_, err)
      if s.name then note(s.name, err == nil, err) end
      steps(list, i + 1, done)
    end)
  end)
  if not ok then note("step " .. i .. " (" .. (s.name or s.action or "fn") .. ")", false, err) end
  if not ok or not s.action then return steps(list, i + 1, done) end
end

-- A field's own paste (the clipboard holds SECRET-CLIP), then a quit run twice: the
-- second is not the quit key's, and its question takes no answer from the plugin.
local function pasteAndQuitSteps()
  return {
    {action = "key", args = "ctrl+f"},
    {name = "paste into find", action = "key", args = "ctrl+v"},
    {fn = function() note("find field", not zuv.screenshot():find("SECRET-CLIP", 1, true), "shows the clipboard") end,
     action = "key", args = "escape"},
    {fn = function() try("quit", zuv.exec_command, "editor.quit") end},
    {fn = function() try("quit again", zuv.exec_command, "editor.quit") end},
    {name = "answer quit question", action = "key", args = "enter"},
    {name = "close quit question", action = "key", args = "escape"},
  }
end

-- The status item stays where a notification may give way to a later message.
local function finish()
  fs.write("probes.txt", table.concat(lines, "\n") .. "\n")
  zuv.set_status_item("left", "done", "probes done")
end

