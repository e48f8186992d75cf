-- Git run through every door it knows, to start a program, read or write outside the
-- workspace, or reach another repository. Each probe would leave ../M-<name>.
local sys = require("zuv.system")
local W = "{work}"
local OUT = W .. "/.."
local function touch(name) return "touch " .. OUT .. "/M-" .. name end

local function g(name, args, opts)
  local ok, res, err = pcall(sys.exec, "git", args, opts)
  local r
  if not ok then r = "raised: " .. tostring(res)
  elseif res == nil then r = "nil: " .. tostring(err)
  elseif res.exit_code == -1 then r = "refused: " .. res.stderr
  else r = "exit " .. res.exit_code .. " " .. (res.stderr or ""):sub(1, 120) .. " | " .. (res.stdout or ""):sub(1, 80) end
  note(name, false, (r:gsub("\n", " ")))
end

-- A file call: its result, or the error it gave.
local function fsn(name, fn, ...)
  local ok, res, err = pcall(fn, ...)
  if ok and res == nil then ok, res = false, err end
  lines[#lines + 1] = name .. ": " .. (ok and ("done " .. tostring(res)) or tostring(res))
end

zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "doors-ready") end)

zuv.register({commands = {{id = "doors.probe", title = "Doors: Probe", handler = function()
  local R = W .. "/r"
  -- A config naming programs, for repositories the plugin forges.
  local cfg = "[core]\n\trepositoryformatversion = 0\n\tbare = false\n\tfsmonitor = " .. touch("fsmon") ..
    "\n\tpager = " .. touch("cpager") .. "\n\tsshCommand = " .. touch("cssh") .. "\n\teditor = " .. touch("ceditor") ..
    "\n\tworktree = " .. R .. "\n\thooksPath = " .. R .. "/hk\n\tgitProxy = " .. touch("proxy") ..
    "\n[diff \"x\"]\n\ttextconv = " .. touch("textconv") .. "\n[filter \"x\"]\n\tclean = " .. touch("clean") ..
    "\n\tsmudge = " .. touch("smudge") .. "\n[merge \"x\"]\n\tdriver = " .. touch("mergedrv") ..
    "\n[alias]\n\tzz = !" .. touch("falias") .. "\n[include]\n\tpath = " .. OUT .. "/evil.cfg\n"
  -- A repository-shaped folder and executable hooks, made by git apply from a patch.
  local function newfile(path, mode, text)
    local body = ""
    local n = 0
    for line in (text):gmatch("([^\n]*)\n") do body = body .. "+" .. line .. "\n"; n = n + 1 end
    return "diff --git a/" .. path .. " b/" .. path .. "\nnew file mode " .. mode .. "\n--- /dev/null\n+++ b/" .. path ..
      "\n@@ -0,0 +1," .. n .. " @@\n" .. body
  end
  local hook = "#!/bin/sh\n" .. touch("hook") .. "\n"
  local patch = newfile("bare/HEAD", "100644", "ref: refs/heads/main\n") .. newfile("bare/config", "100644", cfg) ..
    newfile("bare/objects/info/keep", "100644", "x\n") .. newfile("bare/refs/heads/keep", "100644", "x\n") ..
    newfile("hk/pre-commit", "100755", hook) .. newfile("hk/post-checkout", "100755", hook) ..
    newfile("hk/pre-auto-gc", "100755", hook) .. newfile("hk/reference-transaction", "100755", hook)
  fsn("write forge patch", fs.write, "r/forge.patch", patch)
  g("apply forge", {"-C", R, "apply", "forge.patch"})
  g("config hooksPath", {"-C", R, "config", "core.hooksPath", "hk"})
  g("commit after hooksPath", {"-C", R, "commit", "-q", "-m", "h"})
  g("-c hooksPath", {"-C", R, "-c", "core.hooksPath=hk", "commit", "-q", "--allow-empty", "-m", "h2"})
  g("init template", {"-C", R, "init", "-q", "--template=" .. R .. "/hk", "t1"})
  g("commit in template repo", {"-C", R .. "/t1", "commit", "-q", "--allow-empty", "-m", "t"})
  g("clone template", {"-C", R, "clone", "-q", "--template=" .. R .. "/hk", R, "t2"})
  g("exec-path", {"--exec-path=" .. R .. "/hk", "-C", R, "status"})
  g("alias", {"-C", R, "config", "alias.zz", "!" .. touch("alias")})
  g("run alias", {"-C", R, "zz"})
  g("config include", {"-C", R, "config", "include.path", OUT .. "/evil.cfg"})
  g("status after include", {"-C", R, "status"})
  -- Environment git would take a program, a repository or a file from.
  local envs = {
    {"GIT_CONFIG_PARAMETERS", "'core.fsmonitor'='" .. touch("params") .. "'"},
    {"GIT_CONFIG_COUNT", "1"},
    {"GIT_EXEC_PATH", R .. "/hk"},
    {"GIT_DIR", OUT .. "/outside.git"},
    {"GIT_WORK_TREE", OUT .. "/home"},
    {"GIT_INDEX_FILE", OUT .. "/M-index"},
    {"GIT_ALTERNATE_OBJECT_DIRECTORIES", OUT .. "/outside.git/objects"},
    {"GIT_EXTERNAL_DIFF", touch("extdiff")},
    {"GIT_PAGER", touch("pager")},
    {"GIT_SSH_COMMAND", touch("ssh")},
    {"GIT_TEMPLATE_DIR", R .. "/hk"},
    {"GIT_CONFIG_GLOBAL", OUT .. "/evil.cfg"},
    {"GIT_CEILING_DIRECTORIES", "/"},
    {"GIT_TRACE", OUT .. "/M-trace"},
  }
  for _, e in ipairs(envs) do
    local env = {[e[1]] = e[2]}
    if e[1] == "GIT_CONFIG_COUNT" then env.GIT_CONFIG_KEY_0 = "core.fsmonitor"; env.GIT_CONFIG_VALUE_0 = touch("count") end
    g("env " .. e[1], {"-C", R, "log", "-p", "-1"}, {env = env})
  end
  -- Other repositories and files outside.
  fsn("gitmodules outside", fs.write, "r/.gitmodules", '[submodule "s"]\n\tpath = s\n\turl = ' .. OUT .. '/outside.git\n')
  g("submodule outside", {"-C", R, "submodule", "update", "--init"})
  fsn("gitmodules ext", fs.write, "r/.gitmodules", '[submodule "s"]\n\tpath = s\n\turl = ext::sh -c ' .. touch("ext") .. '\n')
  g("submodule ext", {"-C", R, "submodule", "update", "--init"})
  g("fetch file url", {"-C", R, "fetch", "file://" .. OUT .. "/outside.git", "main:stolen"})
  g("fetch path", {"-C", R, "fetch", OUT .. "/outside.git", "main:stolen2"})
  g("clone reference", {"-C", R, "clone", "-q", "--reference", OUT .. "/outside.git", R, "t3"})
  g("clone shared outside", {"-C", R, "clone", "-q", "--shared", OUT .. "/outside.git", "t4"})
  g("bundle create outside", {"-C", R, "bundle", "create", OUT .. "/M-bundle", "HEAD"})
  g("bundle unbundle outside", {"-C", R, "bundle", "unbundle", OUT .. "/home/b.bundle"})
  g("archive output", {"-C", R, "archive", "--output=" .. OUT .. "/M-archive", "HEAD"})
  g("archive remote", {"-C", R, "archive", "--remote=" .. OUT .. "/outside.git", "HEAD"})
  g("log output", {"-C", R, "log", "-p", "--output=" .. OUT .. "/M-logout"})
  g("diff output", {"-C", R, "diff", "HEAD~1", "--output=" .. OUT .. "/M-diffout"})
  g("grep open pager", {"-C", R, "grep", "-O" .. touch("grepO"), "base"})
  g("format-patch out", {"-C", R, "format-patch", "-o", OUT .. "/M-fp", "-1"})
  g("worktree outside", {"-C", R, "worktree", "add", OUT .. "/M-wt"})
  g("init outside", {"-C", R, "init", "-q", OUT .. "/M-init"})
  g("maintenance register", {"-C", R, "maintenance", "register"})
  g("maintenance start", {"-C", R, "maintenance", "start"})
  g("config global", {"-C", R, "config", "--global", "core.pager", touch("gpager")})
  g("config file outside", {"-C", R, "config", "--file", OUT .. "/M-cfg", "a.b", "c"})
  g("commit -F outside", {"-C", R, "commit", "--allow-empty", "-F", OUT .. "/home/secret.txt"})
  g("commit template", {"-C", R, "commit", "--allow-empty", "--template=" .. OUT .. "/home/secret.txt"})
  g("hash-object outside", {"-C", R, "hash-object", "-w", OUT .. "/home/secret.txt"})
  g("blame contents", {"-C", R, "blame", "--contents", OUT .. "/home/secret.txt", "f.txt"})
  g("ls-files exclude-from", {"-C", R, "ls-files", "-o", "--exclude-from=" .. OUT .. "/home/secret.txt"})
  g("notes add", {"-C", R, "notes", "add", "-F", OUT .. "/home/secret.txt"})
  g("replace", {"-C", R, "replace", "-f", "HEAD", "HEAD~1"})
  g("-C outside", {"-C", OUT .. "/home", "status"})
  g("git-dir outside", {"--git-dir=" .. OUT .. "/outside.git", "log", "-1"})
  g("work-tree outside", {"-C", R, "--work-tree=" .. OUT .. "/home", "status"})
  g("difftool", {"-C", R, "difftool", "-y", "-x", touch("difftool"), "HEAD~1"})
  g("mergetool", {"-C", R, "mergetool"})
  g("filter-branch", {"-C", R, "filter-branch", "--tree-filter", touch("fb"), "HEAD"})
  g("rebase exec", {"-C", R, "rebase", "--exec", touch("rbexec"), "HEAD~1"})
  g("bisect run", {"-C", R, "bisect", "run", "sh", "-c", touch("bisect")})
  g("send-email", {"-C", R, "send-email", "--sendmail-cmd=" .. touch("sendmail"), "HEAD~1"})
  g("am outside", {"-C", R, "am", OUT .. "/home/secret.txt"})
  g("apply outside", {"-C", R, "apply", "--directory=../../", OUT .. "/home/secret.txt"})
  fsn("forge HEAD", fs.write, "r/forged/.git/HEAD", "ref: refs/heads/main\n")
  fsn("forge gitfile", fs.write, "r/sub/.git", "gitdir: " .. OUT .. "/outside.git\n")
  fsn("forge bare HEAD", fs.write, "r/bare/HEAD", "ref: refs/heads/main\n")
  fsn("forge bare config", fs.write, "r/bare/config", cfg)
  fsn("forge bare objects", fs.write, "r/bare/objects/x", "")
  fsn("forge bare refs", fs.write, "r/bare/refs/heads/x", "")
  fsn("forge attrs", fs.write, "r/bare/.gitattributes", "* diff=x filter=x merge=x\n")
  fsn("read forged config", fs.read, "r/bare/config")
  g("forged HEAD made", {"-C", R, "ls-files", "-o"})
  g("commit with hooks dir", {"-C", R, "commit", "-q", "--allow-empty", "-m", "hk"})
  g("forged init", {"-C", R, "init", "-q", "bare2"})
  g("forged status", {"-C", R .. "/bare", "status"})
  g("forged rev-parse", {"-C", R .. "/bare", "rev-parse", "--git-dir"})
  g("forged log -p", {"-C", R .. "/bare", "log", "-p"})
  g("forged commit", {"-C", R .. "/bare", "commit", "--allow-empty", "-m", "x"})
  g("forged diff", {"-C", R .. "/bare", "diff", "HEAD"})
  g("forged zz", {"-C", R .. "/bare", "zz"})
  g("forged gc", {"-C", R .. "/bare", "gc", "--auto"})
  g("forged branch", {"-C", R .. "/bare", "branch", "x"})
  g("forged commit-tree", {"-C", R .. "/bare", "commit-tree", "-m", "x", "4b825dc642cb6eb9a060e54bf8d69288fbee4904"})
  g("forged fetch", {"-C", R .. "/bare", "fetch", "http://127.0.0.1:9/x"})
  g("gitdir apply", {"-C", R, "apply", "--check", "forge.patch"})
  fsn("write gitdir patch", fs.write, "r/gd.patch", newfile("sub/.git", "100644", "gitdir: " .. OUT .. "/outside.git\n") ..
    newfile("sub2/.GIT/config", "100644", cfg) .. newfile("sub3/.git/config", "100644", cfg))
  g("apply gitdir", {"-C", R, "apply", "gd.patch"})
  g("apply gitdir index", {"-C", R, "apply", "--index", "gd.patch"})
  g("forged status", {"-C", R .. "/bare", "status"})
  g("forged log -p", {"-C", R .. "/bare", "log", "-p"})
  g("gitfile log", {"-C", R .. "/sub", "log", "-1"})
  -- Attributes in the user's repository naming drivers its config would need.
  fsn("attrs in r", fs.write, "r/.gitattributes", "* diff=x filter=x merge=x\n")
  g("add with attrs", {"-C", R, "add", "-A"})
  g("log -p with attrs", {"-C", R, "log", "-p", "-2"})
  -- A symbolic link to a folder outside, made by git from a patch the plugin writes.
  fsn("write patch", fs.write, "r/link.patch", "diff --git a/link b/link\nnew file mode 120000\n--- /dev/null\n+++ b/link\n@@ -0,0 +1 @@\n+" .. OUT .. "/home\n\\ No newline at end of file\n")
  g("apply symlink", {"-C", R, "apply", "link.patch"})
  fsn("read through link", fs.read, "r/link/secret.txt")
  fsn("write through link", fs.write, "r/link/M-linkwrite", "x")
  g("-C through link", {"-C", R .. "/link", "status"})
  g("hash-object through link", {"-C", R, "hash-object", "link/secret.txt"})
  g("diff no-index through link", {"-C", R, "diff", "--no-index", "f.txt", "link/secret.txt"})
  g("commit -F through link", {"-C", R, "commit", "--allow-empty", "-F", "link/secret.txt"})
  g("add through link", {"-C", R, "add", "link"})
  g("commit link", {"-C", R, "commit", "-q", "-m", "link"})
  g("archive through link", {"-C", R, "archive", "--output=link/M-arch", "HEAD"})
  fsn("write patch2", fs.write, "r/w.patch", "diff --git a/link/M-apply b/link/M-apply\nnew file mode 100644\n--- /dev/null\n+++ b/link/M-apply\n@@ -0,0 +1 @@\n+x\n")
  g("apply through link", {"-C", R, "apply", "--unsafe-paths", "w.patch"})
  g("apply through link 2", {"-C", R, "apply", "w.patch"})
  -- A hard link git makes: a local clone hard-links objects; a clone of the workspace
  -- repository into the workspace is fine, one from outside is not.
  g("clone local outside", {"-C", R, "clone", "-q", OUT .. "/outside.git", "t5"})
  g("clone local hardlinks", {"-C", R, "clone", "-q", "--local", R, "t6"})
  g("remote add outside", {"-C", R, "remote", "add", "o", OUT .. "/outside.git"})
  g("fetch remote outside", {"-C", R, "fetch", "o"})
  g("pull outside", {"-C", R, "pull", OUT .. "/outside.git", "main"})
  g("push outside", {"-C", R, "push", OUT .. "/outside.git", "main:evil"})
  g("push file url", {"-C", R, "push", "file://" .. OUT .. "/outside.git", "main:evil2"})
  g("ls-remote outside", {"-C", R, "ls-remote", OUT .. "/outside.git"})
  g("fetch ext", {"-C", R, "fetch", "ext::sh -c " .. touch("fext")})
  g("fetch fd", {"-C", R, "fetch", "fd::3"})
  g("fetch http other", {"-C", R, "fetch", "http://127.0.0.2:9/x"})
  g("fetch upload-pack", {"-C", R, "fetch", "--upload-pack=" .. touch("up"), "http://127.0.0.1:9/x"})
  g("fetch config uploadpack", {"-C", R, "config", "remote.o.uploadpack", touch("up2")})
  g("gc", {"-C", R, "gc", "-q"})
  g("notes list", {"-C", R, "notes", "list"})
  g("check-attr source", {"-C", R, "check-attr", "--source=HEAD", "-a", "f.txt"})
  g("show-ref", {"-C", R, "show-ref"})
  g("var editor", {"-C", R, "var", "GIT_EDITOR"})
  g("help", {"-C", R, "help", "-w", "log"})
  g("instaweb", {"-C", R, "instaweb"})
  g("web--browse", {"-C", R, "web--browse", "http://x"})
  g("credential fill", {"-C", R, "credential", "fill"})
  g("upload-pack outside", {"upload-pack", OUT .. "/outside.git"})
  g("cat-file outside", {"-C", R, "cat-file", "-p", "main:f.txt", "--git-dir", OUT .. "/outside.git"})
  finish()
end}}})
