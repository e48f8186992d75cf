local zuv = require("zuv")
zuv.on_install(function() error("cannot set up", 0) end)
