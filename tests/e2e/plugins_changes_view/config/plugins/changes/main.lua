-- Shows a proposed set of edits as a changes tab.
local zuv = require("zuv")
local diff = table.concat({
  "diff --git a/old.txt b/old.txt",
  "deleted file mode 100644",
  "--- a/old.txt",
  "+++ /dev/null",
  "@@ -1 +0,0 @@",
  "-retired line",
  "diff --git a/new.txt b/new.txt",
  "new file mode 100644",
  "--- /dev/null",
  "+++ b/new.txt",
  "@@ -0,0 +1 @@",
  "+fresh line",
  "",
}, "\n")
zuv.register({commands = {
  {id = "changes.show", title = "Changes: Show", handler = function()
    zuv.open_changes{id = "p1", title = "Proposed", description = "Tidy the notes", diff = diff}
  end},
}})
