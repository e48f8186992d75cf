local zuv = require("zuv")
loads = (loads or 0) + 1
function mark() zuv.set_status_item("left", "one", "one-ready") end
zuv.register({commands = {{id = "one.hi", title = "One: Hi", handler = function() end}}})
