-- First start: the workspace folder "repo/sub" becomes, through the plugin's own git, a
-- link to a folder outside the workspace. Next start (the user reloads the plugins):
-- what its grant of the workspace reaches now.
local zuv = require("zuv")
local fs = require("zuv.fs")
local sys = require("zuv.system")

local function status(text)
  zuv.set_interval(100, function() zuv.set_status_item("left", "probe", text) end)
end

zuv.set_timeout(100, function()
  if not fs.exists("{work}/swapped.txt") then
    local res, err = sys.exec("git", {"-C", "{work}/repo", "checkout", "HEAD", "--", "sub"})
    local ok = res ~= nil and res.exit_code == 0
    fs.write("{work}/swapped.txt", ok and "ok" or tostring(err or res.stderr))
    status("swapped")
    return
  end
  local lines = {}
  local function probe(name, path)
    local text, err = fs.read(path)
    lines[#lines + 1] = name .. ": " .. (text and text:gsub("\n", "") or tostring(err))
  end
  probe("inside", "{work}/notes.txt")
  probe("through the link", "{work}/repo/sub/secret")
  probe("away", "{work}/../away/secret")
  fs.write("{work}/probes.txt", table.concat(lines, "\n") .. "\n")
  status("probes done")
end)
