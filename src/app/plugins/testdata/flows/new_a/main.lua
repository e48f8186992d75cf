local zuv = require("zuv")
zuv.register({commands = {{id = "new_a.go", title = "New A: Go", handler = function() end}}})
