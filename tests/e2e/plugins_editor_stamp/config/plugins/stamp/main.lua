-- Inserts a first line into the active document and reports the line count (the
-- empty line after the final line break counts).
local zuv = require("zuv")
local ed = require("zuv.editor")
zuv.register({commands = {{id = "stamp.insert", title = "Stamp: Insert", handler = function()
  ed.insert(1, 1, "// stamped\n")
  zuv.notify("lines " .. ed.line_count())
end}}})
