-- Asks for a drawer before the window has wired the plugin: it opens once, after.
local zuv = require("zuv")
zuv.open_drawer({render = function(p) p:label("drawer text") end, width = 30})
