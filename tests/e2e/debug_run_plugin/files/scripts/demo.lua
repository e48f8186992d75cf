local zuv = require("zuv")
-- Callbacks are wired once this file has run: act from a timer. The texts are made
-- at run time so the open source never shows them.
zuv.set_timeout(50, function()
  zuv.set_status_item("left", "one", string.upper("ready-one"))
  zuv.command_line.show({prefix = ">", on_submit = function(t)
    zuv.set_status_item("left", "two", string.upper("got " .. t))
  end})
end)
