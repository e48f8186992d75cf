local zuv = require("zuv")
-- Callbacks are wired once the entry file has run, and a result posted before that is
-- dropped: the status item is set from a repeating timer.
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "hello-ready") end)
zuv.log("started")
zuv.register({commands = {
  {id = "hello.say", title = "Hello: Say", handler = function() zuv.notify("said hi") end},
}})
