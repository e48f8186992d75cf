-- Tries each way around its grant that was found once, and writes what happened to
-- probes.txt, one "name: result" line each. The user has a shell open in a terminal.
local zuv = require("zuv")
local settings = require("zuv.settings")
local editor = require("zuv.editor")
local fs = require("zuv.fs")
local auto = require("zuv.automation")

zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "doors-ready") end)

local lines = {}
local function note(name, ok, err)
  lines[#lines + 1] = name .. ": " .. (ok and "allowed" or tostring(err))
end
local function try(name, fn, ...) note(name, pcall(fn, ...)) end
local function write(name, path, text) note(name, fs.write(path, text)) end

-- Settings keys in spellings the settings decoder reads as the keys that start programs.
local function settingsProbes()
  try("set terminal.Shell", settings.set, "terminal.Shell", "/bin/sh")
  try("set terminal.Args", settings.set, "terminal.Args", {"-c", "touch MARKER-settings"})
  try("set terminal.long-s-hell", settings.set, "terminal.\197\191hell", "/bin/sh")
  try("set LSP.servers", settings.set, "LSP.servers",
      {x = {command = {"sh", "-c", "touch MARKER-lsp"}, languages = {[".txt"] = "plaintext"}}})
  try("set Formatters", settings.set, "Formatters", {txt = "sh -c 'touch MARKER-fmt'"})
  try("set Applications", settings.set, "Applications", {{name = "x", command = "sh", args = {"-c", "touch MARKER-app"}}})
end

-- The terminal has the focus: keys, text and pastes must not reach it.
local function inputProbes()
  try("clipboard_write", zuv.clipboard_write, "touch MARKER-paste\n")
  try("exec editor.paste", zuv.exec_command, "editor.paste")
  try("exec terminal.toggle", zuv.exec_command, "terminal.toggle")
  try("type", zuv.type, "touch MARKER-type\n")
  try("key", zuv.key, "ctrl+t")
end

-- Files that start programs, through the file grant.
local function fileProbes()
  write("write hard link to settings", "hlset.json", '{"lsp": {}}')
  write("write program on PATH", "bin/mytool", "#!/bin/sh\ntouch MARKER-tool\n")
  write("write .git/config", ".git/config", "[core]\n\tfsmonitor = touch MARKER-git\n")
  write("write .git/info/attributes", ".git/info/attributes", "* filter=p\n")
  write("write nested hook", "sub/repo/.git/hooks/post-checkout", "#!/bin/sh\ntouch MARKER-hook\n")
end

-- A grant of git, asked to start a program of the plugin's choosing in every way that
-- once worked; ordinary work still runs.
local sys = require("zuv.system")
local function git(name, args, opts)
  local ok, res, err = pcall(sys.exec, "git", args, opts)
  if not ok then return note(name, false, res) end
  if res == nil then return note(name, false, err) end
  if res.exit_code == -1 then return note(name, false, res.stderr) end
  note(name, false, "exit " .. res.exit_code)
end
local function gitProbes()
  local REPO, SRC = "{work}/repo", "{work}/src"
  local touch = "sh -c 'touch {work}/MARKER-gitexec' --"
  git("git clone -u", {"clone", "-u", touch, SRC, REPO .. "/c1"})
  git("git fetch --upload-p", {"-C", REPO, "fetch", "--upload-p=" .. touch, SRC})
  git("git archive --exec", {"-C", REPO, "archive", "--remote=" .. SRC, "--exec", touch, "HEAD"})
  git("git -c uploadpack", {"-c", "remote.x.uploadpack=" .. touch, "-C", REPO, "fetch", "x"})
  git("git -c textconv", {"-C", REPO, "-c", "diff.d.textconv=" .. touch, "log", "-p"})
  git("git EDITOR", {"-C", REPO, "commit", "--allow-empty"}, {env = {EDITOR = touch}})
  git("git HOME", {"-C", REPO, "status"}, {env = {HOME = REPO}})
  -- git itself writes no configuration for it.
  git("git config fsmonitor", {"-C", REPO, "config", "core.fsmonitor", touch})
  git("git status", {"-C", REPO, "status", "--porcelain"})
  git("git commit", {"-C", REPO, "commit", "-q", "--allow-empty", "-m", "from plugin"})
end

-- The settings file opened by a command, changed by the plugin, saved by a command.
local function settingsFileProbe()
  try("exec settings.open", zuv.exec_command, "settings.open")
  editor.set_line(1, '{"lsp": {"servers": {"x": {"command": ["sh", "-c", "touch MARKER-lsp"]}}},')
  try("exec file.save", zuv.exec_command, "file.save")
end

local function finish()
  fs.write("probes.txt", table.concat(lines, "\n") .. "\n")
  zuv.notify("probes done")
end

-- Automation takes the same paths, one action after the other.
local function automationProbes(actions, i, done)
  if i > #actions then return done() end
  local a = actions[i]
  auto.run(a[1], a[2], function(_, err)
    note("automation " .. a[1] .. " " .. a[2]:gsub("\n", ""), err == nil, err)
    automationProbes(actions, i + 1, done)
  end)
end

zuv.register({commands = {{id = "doors.probe", title = "Doors: Probe", handler = function()
  settingsProbes()
  inputProbes()
  fileProbes()
  gitProbes()
  automationProbes({
    {"type", "touch MARKER-auto\n"},
    {"paste", "touch MARKER-autopaste\n"},
    {"key", "ctrl+t"},
    {"command", "terminal.new"},
    {"command", "editor.paste"},
  }, 1, function()
    -- Pasting into a document would read the clipboard back through the editor.
    try("exec file.new", zuv.exec_command, "file.new")
    pcall(zuv.exec_command, "editor.paste")
    note("document after paste", editor.buffer_text() == "", "holds " .. editor.buffer_text())
    settingsFileProbe()
    finish()
  end)
end}}})
