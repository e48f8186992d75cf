-- A sidebar panel with a button that counts its presses.
local zuv = require("zuv")
local presses = 0
zuv.register({
  sidebar = {title = "Counter", render = function(p)
    p:label("panel works")
    p:button({label = "Press", on_click = function() presses = presses + 1 end})
    p:label("pressed " .. presses)
  end},
  commands = {{id = "counter.focus", title = "Counter: Focus", handler = function() zuv.focus_panel("sidebar") end}},
})
