-- Granted the sidebar only: the sidebar is stored, then the bottom panel is refused.
local zuv = require("zuv")
local ok, err = pcall(zuv.register, {
  sidebar = {title = "Side", render = function(p) end},
  bottom = {title = "Bottom", render = function(p) end},
})
result = err
