-- Two of the three grants debug needs.
local zuv = require("zuv")
local ok, err = pcall(zuv.debug)
result = "debug: " .. tostring(err)
