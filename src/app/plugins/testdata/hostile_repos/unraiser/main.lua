local zuv = require("zuv")
zuv.on_uninstall(function() error("will not go", 0) end)
