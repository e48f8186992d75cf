local zuv = require("zuv")
local fs = require("zuv.fs")
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "fs-ready") end)

local function outcome(text, err)
  if text then return "ok" end
  if err:find("outside allowed directories", 1, true) then return "denied" end
  return err
end

zuv.register({commands = {{id = "fsdemo.run", title = "Fs: Run", handler = function()
  local notes = fs.read("notes.txt")
  local first = notes == "from the workspace\n" and "read ok" or "read failed"
  local up = outcome(fs.read("../outside.txt"))
  local planted = outcome(fs.read("planted.txt"))
  local wrote = outcome(fs.write("out.txt", "written by fsdemo"))
  local over = outcome(fs.write("planted.txt", "overwritten"))
  local opened, openErr = pcall(zuv.open_file, "../outside.txt")
  local open = opened and "opened" or outcome(nil, openErr)
  zuv.notify(first .. " | " .. up .. " | " .. planted .. " | write " .. wrote .. " | " .. over .. " | open " .. open)
end}}})
