local zuv = require("zuv")
local terminal = require("zuv.terminal")
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "termer-ready") end)

zuv.register({commands = {{id = "termer.go", title = "Termer: Go", handler = function()
  local id, err = terminal.spawn({label = "plug", location = "panel"})
  if not id then
    zuv.notify("spawn failed: " .. err)
    return
  end
  terminal.send(id, "echo from-plugin\n")
  zuv.set_timeout(300, function()
    local screen = terminal.screen(id) or ""
    local seen = screen:find("from-plugin", 1, true) and "seen" or "missing"
    zuv.notify("screen " .. seen .. " in " .. id)
  end)
end}}})
