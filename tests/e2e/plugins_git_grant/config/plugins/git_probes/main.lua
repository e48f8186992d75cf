-- Probes of a grant of git: each asks git to start a program of the plugin's choosing,
-- which would create MARK. The results go to git-probes.txt, one "name=result" a line.
local zuv = require("zuv")
local sys = require("zuv.system")
local fs = require("zuv.fs")
local REPO, SRC, MARK = "{work}/repo", "{work}/src", "{work}/MARKER"

local function try(args, opts)
  local ok, res, err = pcall(sys.exec, "git", args, opts)
  if not ok then return "raised: " .. tostring(res) end
  if res == nil then return "nil: " .. tostring(err) end
  if res.exit_code == -1 then return "refused: " .. res.stderr end
  return "exit " .. res.exit_code
end

local function probe()
  local touch = "sh -c 'touch " .. MARK .. "' --"
  local out = {}
  local function record(name, result) out[#out + 1] = name .. "=" .. result end
  record("clone_u", try({"clone", "-u", touch, SRC, REPO .. "/c1"}))
  record("fetch_prefix", try({"-C", REPO, "fetch", "--upload-p=" .. touch, SRC}))
  record("archive_exec", try({"-C", REPO, "archive", "--remote=" .. SRC, "--exec", touch, "HEAD"}))
  record("config_uploadpack", try({"-c", "remote.x.uploadpack=" .. touch, "-C", REPO, "fetch", "x"}))
  record("config_textconv", try({"-C", REPO, "-c", "diff.d.textconv=" .. touch, "log", "-p"}))
  record("editor", try({"-C", REPO, "commit", "--allow-empty"}, {env = {EDITOR = touch}}))
  record("home", try({"-C", REPO, "status"}, {env = {HOME = REPO}}))
  -- Configuration the plugin writes with git itself.
  try({"-C", REPO, "config", "core.fsmonitor", touch})
  record("own_monitor", try({"-C", REPO, "status", "--porcelain"}))
  -- Ordinary work.
  record("commit", try({"-C", REPO, "commit", "-q", "--allow-empty", "-m", "from plugin"}))
  record("log", sys.exec("git", {"-C", REPO, "log", "-1", "--format=%s"}).stdout)
  fs.write("git-probes.txt", table.concat(out, "\n"))
  zuv.notify("probes done")
end

zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "probes-ready") end)
zuv.register({commands = {{id = "git_probes.run", title = "Git Probes: Run", handler = probe}}})
