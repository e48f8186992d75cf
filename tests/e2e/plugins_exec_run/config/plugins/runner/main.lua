local zuv = require("zuv")
local sys = require("zuv.system")
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "runner-ready") end)

zuv.register({commands = {{id = "runner.go", title = "Runner: Go", handler = function()
  local res = sys.exec("/usr/bin/printf", {"hi"})
  zuv.notify("out: " .. res.stdout)
  local ok, err = sys.request_exec("/bin/printf", function(allowed)
    zuv.notify("answer " .. tostring(allowed))
  end)
  if not ok then zuv.notify("request failed: " .. err) end
end}}})
