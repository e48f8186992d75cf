local zuv = require("zuv")
zuv.on_install(function() while true do end end)
