-- Shows .xyz files in a panel of its own and logs when such a tab closes.
local zuv = require("zuv")
local events = require("zuv.events")
local closed = 0
zuv.register({file_handlers = {{id = "xyz", title = "XYZ", extensions = {"xyz"}, open = function(path, tab)
  tab.render = function(p) p:label("handled " .. path:match("[^/]*$")) end
end}}})
events.on("file.close", function(path)
  closed = closed + 1
  zuv.log("closed " .. closed)
end)
