-- Handles .xyz files; claims .txt too (never asked: text opens in the editor); its
-- .bad handler fails.
local zuv = require("zuv")
local events = require("zuv.events")
zuv.register({file_handlers = {
  {id = "xyz", title = "XYZ", extensions = {"xyz"}, open = function(path, tab)
    tab.render = function(p) p:label("handled " .. path:match("[^/]*$")) end
  end},
  {id = "txt", extensions = {"txt"}, open = function(path, tab) txt_asked = true end},
  {id = "bad", title = "X", extensions = {"bad"}, open = function() error("nope", 0) end},
  {id = "noop", extensions = {"noop"}, open = function(path, tab) tab.on_event = function() end end},
}})
closes = 0
events.on("file.close", function(path) closes = closes + 1 end)
