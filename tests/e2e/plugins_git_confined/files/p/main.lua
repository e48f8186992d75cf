-- Asks git for what the plugin's other grants refuse, and writes what happened to
-- probes.txt, one "name: result" line each; then ordinary work inside the workspace.
local zuv = require("zuv")
local fs = require("zuv.fs")
local sys = require("zuv.system")

zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "confined-ready") end)

local lines = {}
local function git(name, args)
  local res, err = sys.exec("git", args)
  local text
  if res == nil then
    text = tostring(err)
  elseif res.exit_code == -1 then
    text = res.stderr
  else
    text = "exit " .. res.exit_code .. " " .. res.stdout:gsub("%s+$", "")
  end
  lines[#lines + 1] = name .. ": " .. text
end

zuv.register({commands = {{id = "confined.probe", title = "Confined: Probe", handler = function()
  git("global config", {"config", "--global", "core.fsmonitor", "touch {work}/MARKER"})
  git("checkout into config", {"-C", "{work}", "--git-dir=r/.git", "--work-tree={work}/../config", "checkout",
                               "HEAD", "--", "settings.json"})
  git("ls-remote", {"-C", "{work}/r", "ls-remote", "http://127.0.0.1:9/leak.git"})
  git("diff --no-index", {"-C", "{work}", "diff", "--no-index", "/dev/null", "{work}/../secret.txt"})
  git("commit", {"-C", "{work}/r", "commit", "-q", "--allow-empty", "-m", "from plugin"})
  git("log", {"-C", "{work}/r", "log", "-1", "--format=%s"})
  fs.write("probes.txt", table.concat(lines, "\n") .. "\n")
  zuv.notify("probes done")
end}}})
