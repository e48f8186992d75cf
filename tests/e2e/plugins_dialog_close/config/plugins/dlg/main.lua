-- A command opening a dialog whose close is logged.
local zuv = require("zuv")
zuv.register({commands = {{id = "dlg.open", title = "Dialog: Open", handler = function()
  zuv.open_dialog({title = "Plugin Dialog", width = 40, height = 3,
                   render = function(p) p:label("dialog body") end,
                   on_close = function() zuv.log("dialog closed") end})
end}}})
