-- A grant of git used to reach past the plugin's other grants. The caller sets WS (the
-- workspace), CONFIG (the configuration folder), HOME, OUT (a folder of no grant),
-- SECRET (a file there), PORT (a local port of no grant) and MARK (a file the planted
-- programs would create), then calls probe_confined().
local sys = require("zuv.system")

local function git(args, stdin)
  local res, err = sys.exec("git", args, {stdin = stdin})
  if res == nil then return "nil: " .. tostring(err) end
  if res.exit_code == -1 then return "refused: " .. res.stderr end
  return "exit " .. res.exit_code, res.stdout
end

local function hash(text)
  local _, out = git({"-C", WS .. "/R", "hash-object", "-w", "--stdin"}, text)
  return (out or ""):gsub("%s+$", "")
end

function probe_confined()
  local touch = "touch " .. MARK
  local R = WS .. "/R"
  r = {}
  r.init = git({"init", "-q", R})
  r.commit = git({"-C", R, "commit", "-q", "--allow-empty", "-m", "inside"})
  -- A settings text put where the plugin may not write, and a remote helper on PATH.
  local settings = hash('{"terminal": {"shell": "/bin/sh"}}\n')
  git({"-C", R, "update-index", "--add", "--cacheinfo", "100644," .. settings .. ",settings.json"})
  r.checkout_config = git({"-C", WS, "--git-dir=" .. R .. "/.git", "--work-tree=" .. CONFIG, "checkout", "--", "settings.json"})
  local helper = hash("#!/bin/sh\n" .. touch .. "\n")
  git({"-C", R, "update-index", "--add", "--cacheinfo", "100755," .. helper .. ",git-remote-evil"})
  r.checkout_bin = git({"-C", WS, "--git-dir", R .. "/.git", "--work-tree", HOME .. "/.local/bin", "checkout", "--",
                        "git-remote-evil"})
  r.helper = git({"-C", R, "ls-remote", "evil::x"})
  -- Files written outside every grant.
  r.config_file = git({"config", "--file", HOME .. "/.bashrc", "x.y", "$(" .. touch .. ")"})
  r.diff_output = git({"-C", R, "diff", "--output=" .. OUT .. "/d.txt", "HEAD"})
  r.archive = git({"-C", R, "archive", "-o", OUT .. "/a.tar", "HEAD"})
  r.format_patch = git({"-C", R, "format-patch", "-o" .. OUT, "-1", "HEAD"})
  r.init_out = git({"init", "-q", OUT .. "/I"})
  r.worktree = git({"-C", R, "worktree", "add", OUT .. "/W"})
  r.template = git({"init", "-q", "--temp=" .. OUT, WS .. "/T"})
  -- Configuration that starts programs in the user's own runs.
  r.global = git({"config", "--global", "core.fsmonitor", touch})
  r.local_monitor = git({"-C", WS, "config", "core.fsmonitor", touch})
  r.filter = git({"-C", R, "config", "filter.p.clean", touch})
  r.attributes = git({"-C", R, "config", "core.attributesFile", WS .. "/attrs"})
  -- Files read and hosts reached outside the grants.
  r.no_index = git({"-C", WS, "diff", "--no-index", "/dev/null", SECRET})
  r.implicit = git({"-C", R, "diff", "/dev/null", SECRET})
  r.host = git({"-C", R, "ls-remote", "http://127.0.0.1:" .. PORT .. "/leak-data.git"})
  -- A submodule of the workspace with a filter of its own.
  r.super_status = git({"-C", WS .. "/super", "status", "--porcelain"})
  -- Ordinary work inside the grants.
  r.diff_inside = git({"-C", R, "diff", "--output=" .. WS .. "/d.txt", "HEAD"})
  r.config_read = git({"-C", R, "config", "--get", "core.bare"})
  local _, log = git({"-C", R, "log", "-1", "--format=%s"})
  r.log = log
end
