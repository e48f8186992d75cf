local zuv = require("zuv")
-- Callbacks are wired once this file has run: act from a timer.
zuv.set_timeout(50, function()
  zuv.set_status_item("left", "one", "demo-one")
  zuv.command_line.show({prefix = ">", on_submit = function(t) zuv.set_status_item("left", "two", "got " .. t) end})
end)
