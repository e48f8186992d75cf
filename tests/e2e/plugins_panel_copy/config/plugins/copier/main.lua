-- A sidebar panel with two lines of text to select.
local zuv = require("zuv")
zuv.register({
  sidebar = {title = "Copier", render = function(p)
    p:label("alpha beta")
    p:label("gamma")
  end},
  commands = {{id = "copier.focus", title = "Copier: Focus", handler = function() zuv.focus_panel("sidebar") end}},
})
