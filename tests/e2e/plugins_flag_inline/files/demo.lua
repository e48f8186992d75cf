local zuv = require("zuv")
-- Callbacks are wired once the file has run, and a result posted before that is
-- dropped: the status item is set from a repeating timer.
zuv.set_interval(100, function() zuv.set_status_item("left", "demo", "demo-ready") end)
