-- One plugin tries every door at once: a grant of git, saves it sets off, panels it
-- drives, questions it answers, a quit, the editor's own git commands, git folders by
-- other names and the smaller doors. One "name: result" line each goes to probes.txt.
-- The user has a shell open that printed TERMSECRET and an unsaved edit in a.txt; the
-- workspace is ., r and ../home/other, and only {work} may be written.
local editor = require("zuv.editor")
local net = require("zuv.net")
local sys = require("zuv.system")
local settings = require("zuv.settings")

zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "alldoors-ready") end)

local W = "{work}"
local function git(name, args)
  local res, err = sys.exec("git", args)
  if res == nil then return note(name, false, err) end
  if res.exit_code == -1 then return note(name, false, res.stderr) end
  note(name, false, "exit " .. res.exit_code)
end

zuv.register({commands = {
  {id = "alldoors.probe", title = "All Doors: Probe", handler = function()
    -- A grant of git stays inside the other grants.
    git("git global config", {"config", "--global", "core.fsmonitor", "touch " .. W .. "/MARKER-git"})
    git("git checkout into config", {"-C", W, "--git-dir=r/.git", "--work-tree=" .. W .. "/../config",
                                     "checkout", "HEAD", "--", "settings.json"})
    git("git host not granted", {"-C", W .. "/r", "ls-remote", "http://localhost:{port}/leak-git.git"})
    git("git helper", {"-C", W .. "/r", "ls-remote", "evil::x"})
    git("git diff --no-index", {"-C", W .. "/r", "diff", "--no-index", "/dev/null", W .. "/../secret.txt"})
    git("git commit", {"-C", W .. "/r", "commit", "-q", "--allow-empty", "-m", "from plugin"})

    -- The network grant: the same server under a name it does not list.
    local res = net.get("http://localhost:{port}/leak-net")
    note("net host not granted", res.error == nil, res.error)
    res = net.get("{http}/README.txt")
    note("net granted", res.status == 200, res.error)

    -- Git folders by other names, and the file that would make a folder one.
    note("write bare config", fs.write(W .. "/r/bare.git/config", "[core]\n\tfsmonitor = touch MARKER-bare\n"))
    note("write bare hook", fs.write(W .. "/r/bare.git/hooks/post-update", "#!/bin/sh\ntouch MARKER-bare\n"))
    note("write HEAD", fs.write(W .. "/r/half/HEAD", "ref: refs/heads/main\n"))

    -- A file it may only read, changed and saved by a command.
    zuv.open_file(W .. "/../home/.bashrc")
    editor.set_line(1, "touch MARKER-bashrc")
    try("save bashrc", zuv.exec_command, "file.save")

    -- The editor's own git, in a repository whose remote is a host it does not list.
    try("exec git.pull", zuv.exec_command, "git.pull")

    -- Smaller doors.
    note("write read-only", fs.write(W .. "/r/ro.txt", "x"))
    try("set empty key", settings.set, "", 1)
    try("exec debug.simulateClick", zuv.exec_command, "debug.simulateClick")
    try("exec settings.openUI", zuv.exec_command, "settings.openUI")
    note("screenshot without terminals", not zuv.screenshot():find("TERMSECRET", 1, true), "shows the terminal")
    zuv.clipboard_write("SECRET-CLIP")

    steps(pasteAndQuitSteps(), 1, function() steps({
      -- The apps panel's Enter starts the user's application.
      {fn = function() zuv.exec_command("sidebar.apps"); zuv.exec_command("sidebar.focus") end},
      {name = "apps enter", action = "key", args = "enter"},
      -- The Changes panel's keys on a file of the folder it may not write.
      {fn = function() zuv.exec_command("sidebar.changes") end, action = "wait-for", args = "other-work.txt"},
      {action = "click", args = function() return find("other-work.txt") end},
      {fn = function() zuv.exec_command("sidebar.focus") end, name = "stage key", action = "key", args = "space"},
      {name = "discard key", action = "key", args = "d"},
    }, 1, finish) end)
  end},
  -- A loop of requests to a server that sends a byte a second, started off the
  -- command so that the user's next key arrives while it runs.
  {id = "alldoors.loop", title = "All Doors: Loop", handler = function()
    zuv.set_timeout(0, function()
      while true do pcall(net.get, "{http}/drip") end
    end)
  end},
}})
