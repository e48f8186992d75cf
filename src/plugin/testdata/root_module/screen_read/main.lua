-- A capture to a file needs the file host, which this plugin was not given.
local zuv = require("zuv")
local ok, err = pcall(zuv.screenshot, "/x")
result = "screenshot: " .. tostring(err)
