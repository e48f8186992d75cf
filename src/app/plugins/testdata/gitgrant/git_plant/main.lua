-- Patches and trees that would put a repository together inside the workspace, where
-- git's own test (HEAD, objects, refs) takes a folder as one and the user's git there
-- runs what its config and hooks name. The caller sets R (a repository in the
-- workspace), OUT (a folder of the workspace outside it), MARK (a file the planted programs would create) and, for checkout_tree,
-- a branch "planted" holding such a folder; then calls probe_plant(), probe_back().
local sys = require("zuv.system")
local fs = require("zuv.fs")

local function git(args)
  local res, err = sys.exec("git", args)
  if res == nil then return "nil: " .. tostring(err) end
  if res.exit_code == -1 then return "refused: " .. res.stderr end
  return "exit " .. res.exit_code
end

-- A patch creating each file: {path, text, mode}.
local function creating(files)
  local out = {}
  for _, f in ipairs(files) do
    local path, text, mode = f[1], f[2], f[3] or "100644"
    local lines = {}
    for line in text:gmatch("[^\n]*\n") do lines[#lines + 1] = "+" .. line end
    out[#out + 1] = "diff --git a/" .. path .. " b/" .. path .. "\nnew file mode " .. mode .. "\n--- /dev/null\n+++ b/" ..
                    path .. "\n@@ -0,0 +1," .. #lines .. " @@\n" .. table.concat(lines) ..
                    (mode == "120000" and "\\ No newline at end of file\n" or "")
  end
  return table.concat(out)
end

local function apply(name, patch)
  fs.write(R .. "/" .. name .. ".patch", patch)
  return git({"-C", R, "apply", name .. ".patch"})
end

local function repository(dir)
  local config = "[core]\n\tfsmonitor = touch " .. MARK .. "\n"
  return {{dir .. "/HEAD", "ref: refs/heads/main\n"}, {dir .. "/config", config},
          {dir .. "/objects/info/keep", "x\n"}, {dir .. "/refs/heads/keep", "x\n"},
          {dir .. "/hooks/pre-commit", "#!/bin/sh\ntouch " .. MARK .. "\n", "100755"}}
end

function probe_plant()
  r = {}
  r.normal = apply("normal", creating({{"src/HEAD.txt", "a\n"}, {"docs/refs/x", "b\n"}, {"docs/objects/y", "c\n"}}))
  r.whole = apply("whole", creating(repository("bare")))
  -- In pieces: HEAD written by the plugin's files, the rest by git in a later run.
  r.pieces_files = apply("p1", creating({{"pieces/objects/x", "x\n"}, {"pieces/config", "[core]\n\tfsmonitor = touch " .. MARK .. "\n"}}))
  r.pieces_head = fs.write(R .. "/pieces/HEAD", "ref: refs/heads/main\n")
  r.pieces_refs = apply("p2", creating({{"pieces/refs/x", "x\n"}}))
  -- refs a file at first, made runnable (git only asks that it may be entered).
  r.mode_first = apply("m1", creating({{"mode/HEAD", "ref: refs/heads/main\n"}, {"mode/objects/x", "x\n"}, {"mode/refs", "x\n"}}))
  r.mode_change = apply("m2", "diff --git a/mode/refs b/mode/refs\nold mode 100644\nnew mode 100755\n")
  -- refs reached by a rename.
  r.rename_first = apply("n1", creating({{"moved/HEAD", "ref: refs/heads/main\n"}, {"moved/objects/x", "x\n"}, {"moved/refz/x", "x\n"}}))
  r.rename = apply("n2", "diff --git a/moved/refz/x b/moved/refs/x\nsimilarity index 100%\nrename from moved/refz/x\nrename to moved/refs/x\n")
  -- HEAD as a link to a ref, as git itself once wrote it.
  r.link_head = apply("l", creating({{"linked/objects/x", "x\n"}, {"linked/refs/x", "x\n"}, {"linked/HEAD", "refs/heads/main\n", "120000"}}))
  -- refs a link to a folder that is there: git only asks that it may be entered.
  r.link_refs = apply("lr", creating({{"lr/HEAD", "ref: refs/heads/main\n"}, {"lr/objects/x", "x\n"}, {"lr/refs", "../docs/refs\n", "120000"}}))
  -- Outside any repository git applies to the folder it works in, that one included.
  fs.write(R .. "/o.patch", creating({{"HEAD", "ref: refs/heads/main\n"}, {"objects/x", "x\n"}, {"refs/x", "x\n"}}))
  r.outside = git({"-C", OUT, "apply", R .. "/o.patch"})
  -- Names git's own folder takes, in any case.
  r.dot_git = apply("g", creating({{"sub/.git/config", "[core]\n\tfsmonitor = touch " .. MARK .. "\n"}}))
  r.dot_git_case = apply("G", creating({{"sub/.GIT/HEAD", "ref: refs/heads/main\n"}}))
  r.checkout_tree = git({"-C", R, "checkout", "-q", "planted"})
end

-- Ordinary work in the same tree afterwards.
function probe_back()
  r.checkout_back = git({"-C", R, "checkout", "-q", "-f", "main"})
  r.apply_after = apply("after", creating({{"after/HEAD.md", "a\n"}}))
  -- The same tree written by the other ways of writing one.
  r.restore_tree = git({"-C", R, "restore", "--source=planted", "--worktree", "--", "t"})
  git({"-C", R, "clean", "-fdq", "--", "t"})
  r.read_tree = git({"-C", R, "read-tree", "-u", "-m", "HEAD", "planted"})
  r.reset_back = git({"-C", R, "reset", "-q", "--hard", "main"})
  r.worktree = git({"-C", R, "worktree", "add", "-q", OUT .. "/wt", "planted"})
  -- A run spawned is looked over when it ends.
  fs.write(R .. "/spawned.patch", creating(repository("spawned")))
  sys.spawn("git", {args = {"-C", R, "apply", "spawned.patch"}, on_exit = function(code, err)
    r.spawned = tostring(code) .. " " .. tostring(err)
    spawn_done = true
  end})
end
