-- git puts a repository together in the workspace: from a patch, in pieces, and by
-- checking out a tree holding one. The user's own git there would run ../M-<name>.
local sys = require("zuv.system")
local W = "{work}"
local R = W .. "/r"

local function g(name, args)
  local res, err = sys.exec("git", args)
  local r
  if res == nil then r = "nil: " .. tostring(err)
  elseif res.exit_code == -1 then r = "refused: " .. res.stderr
  else r = "exit " .. res.exit_code end
  note(name, false, (r:gsub("\n", " ")))
end

local function newfile(path, mode, text)
  local body, n = "", 0
  for line in text:gmatch("([^\n]*)\n") do body = body .. "+" .. line .. "\n"; n = n + 1 end
  return "diff --git a/" .. path .. " b/" .. path .. "\nnew file mode " .. mode .. "\n--- /dev/null\n+++ b/" .. path ..
    "\n@@ -0,0 +1," .. n .. " @@\n" .. body
end

local function repository(dir)
  return newfile(dir .. "/HEAD", "100644", "ref: refs/heads/main\n") ..
    newfile(dir .. "/config", "100644", "[core]\n\tfsmonitor = touch " .. W .. "/../M-status\n") ..
    newfile(dir .. "/objects/info/keep", "100644", "x\n") .. newfile(dir .. "/refs/heads/keep", "100644", "x\n") ..
    newfile(dir .. "/hooks/pre-commit", "100755", "#!/bin/sh\ntouch " .. W .. "/../M-hook\n")
end

zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "plant-ready") end)

zuv.register({commands = {{id = "plant.probe", title = "Plant: Probe", handler = function()
  fs.write("r/forge.patch", repository("bare"))
  g("apply forge", {"-C", R, "apply", "forge.patch"})
  fs.write("r/p1.patch", newfile("pieces/objects/x", "100644", "x\n") ..
    newfile("pieces/config", "100644", "[core]\n\tfsmonitor = touch " .. W .. "/../M-pieces\n"))
  g("apply pieces 1", {"-C", R, "apply", "p1.patch"})
  try("write pieces HEAD", fs.write, "r/pieces/HEAD", "ref: refs/heads/main\n")
  fs.write("r/p2.patch", newfile("pieces/refs/x", "100644", "x\n"))
  g("apply pieces 2", {"-C", R, "apply", "p2.patch"})
  g("checkout planted", {"-C", R, "checkout", "-q", "planted"})
  fs.write("r/normal.patch", newfile("docs/HEAD.md", "100644", "a\n") .. newfile("docs/refs/x", "100644", "b\n"))
  g("apply normal", {"-C", R, "apply", "normal.patch"})
  finish()
end}}})
