-- A plugin file named on the command line reads and writes files from its first lines,
-- as an installed plugin does.
local zuv = require("zuv")
local fs = require("zuv.fs")
local text, err = fs.read("{work}/given.txt")
fs.write("{work}/at-load.txt", tostring(text or err))
zuv.set_interval(100, function() zuv.set_status_item("left", "load", "loaded") end)
