-- A sidebar panel with menu actions, and functions the tests call for drawers, tabs
-- and dialogs.
local zuv = require("zuv")
zuv.register({sidebar = {
  title = "Side", icon = "S",
  render = function(p) p:label("side panel") end,
  actions = {{label = "Save", command = "file.save"}, {label = "Mine", command = "side.mine"}},
  on_action = function(c) acted = c end,
}})
function drawer() zuv.open_drawer{render = function(p) p:label("drawer text") end, width = 0/0, min_width = -3} end
function bad_drawer() zuv.open_drawer{render = function(p) error("boom") end} end
function tab() tab_id = zuv.open_tab{id = "x", title = "Side Tab", render = function(p) p:label("tab") end} end
function dialog()
  opened = zuv.open_dialog{render = function(p) p:label("dialog text") end,
                           on_close = function() closed = (closed or 0) + 1 end}
end
function close_dialog() zuv.close_dialog() end
function show_bottom() ok, err = pcall(zuv.show_panel, "bottom") end
