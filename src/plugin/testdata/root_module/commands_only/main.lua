-- Granted commands but not clipboard.read.
local zuv = require("zuv")
local ok, err = pcall(zuv.clipboard_read)
result = "clipboard_read: " .. tostring(err)
