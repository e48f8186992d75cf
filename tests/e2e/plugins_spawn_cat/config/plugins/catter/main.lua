local zuv = require("zuv")
local sys = require("zuv.system")
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "catter-ready") end)

zuv.register({commands = {{id = "catter.go", title = "Catter: Go", handler = function()
  local heard = ""
  local p = sys.spawn("/usr/bin/cat", {
    on_stdout = function(chunk)
      heard = heard .. chunk
      if heard == "ping\n" then zuv.notify("got ping") end
    end,
    on_exit = function(code, err) zuv.notify("exit " .. code .. " " .. tostring(err)) end,
  })
  p:write("ping\n")
  p:close_stdin()
end}}})
