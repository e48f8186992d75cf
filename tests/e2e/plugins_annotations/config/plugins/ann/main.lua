-- Decorates, publishes a warning and sets a bookmark on the active file.
local zuv = require("zuv")
local ed = require("zuv.editor")
local deco = require("zuv.decorations")
local diag = require("zuv.diagnostics")
local marks = require("zuv.bookmarks")
zuv.register({commands = {{id = "ann.run", title = "Annotate", handler = function()
  local path = ed.file_path()
  deco.set(path, {{line = 2}})
  diag.publish(path, {{line = 3, message = "plugin says hi", severity = "warning"},
    {line = 4, message = "first line\n\nsecond\tline"}})
  marks.set(4, "★", "bookmark")
  zuv.notify("annotated")
end}}})
