local zuv = require("zuv")
zuv.register({commands = {{id = "raiser.go", title = "Raiser: Go", handler = function() error("kaput", 0) end}}})
