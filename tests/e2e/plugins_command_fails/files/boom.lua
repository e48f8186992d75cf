local zuv = require("zuv")
zuv.register({commands = {{id = "boom.go", title = "Boom: Go", handler = function()
  error("the disk is on fire\nstack line one\nstack line two", 0)
end}}})
