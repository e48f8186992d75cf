local zuv = require("zuv")
zuv.set_interval(100, function() zuv.set_status_item("left", "demo", "demo-ready") end)
