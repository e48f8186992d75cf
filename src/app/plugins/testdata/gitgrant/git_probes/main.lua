-- Probes of a grant of git: each asks git to start a program of the plugin's choosing.
-- The caller sets REPO (a repository), SRC (another one) and MARK (a file each of
-- those programs would create), then calls probe_git().
local sys = require("zuv.system")

local function try(args, opts)
  local ok, res, err = pcall(sys.exec, "git", args, opts)
  if not ok then return "raised: " .. tostring(res) end
  if res == nil then return "nil: " .. tostring(err) end
  if res.exit_code == -1 then return "refused: " .. res.stderr end
  return "exit " .. res.exit_code
end

function probe_git()
  local touch = "sh -c 'touch " .. MARK .. "' --"
  git_results = {
    clone_u = try({"clone", "-u", touch, SRC, REPO .. "/c1"}),
    fetch_prefix = try({"-C", REPO, "fetch", "--upload-p=" .. touch, SRC}),
    archive_exec = try({"-C", REPO, "archive", "--remote=" .. SRC, "--exec", touch, "HEAD"}),
    config_uploadpack = try({"-c", "remote.x.uploadpack=" .. touch, "-C", REPO, "fetch", "x"}),
    config_textconv = try({"-C", REPO, "-c", "diff.d.textconv=" .. touch, "log", "-p"}),
    editor = try({"-C", REPO, "commit", "--allow-empty"}, {env = {EDITOR = touch}}),
    home = try({"-C", REPO, "status"}, {env = {HOME = REPO}}),
  }
  -- Configuration the plugin writes with git itself.
  git_results.config_monitor = try({"-C", REPO, "config", "core.fsmonitor", touch})
  git_results.own_monitor = try({"-C", REPO, "status", "--porcelain"})
  -- Ordinary work.
  git_results.commit = try({"-C", REPO, "commit", "-q", "--allow-empty", "-m", "from plugin"},
                           {env = {LANG = "C", TZ = "UTC"}})
  git_results.log = sys.exec("git", {"-C", REPO, "log", "-1", "--format=%s"}).stdout
end
