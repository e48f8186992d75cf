-- Asks to quit a moment after start; the unsaved document must be asked about.
local zuv = require("zuv")
zuv.set_timeout(800, function() zuv.quit() end)
