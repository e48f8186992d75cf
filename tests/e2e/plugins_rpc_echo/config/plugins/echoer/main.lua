local zuv = require("zuv")
local sys = require("zuv.system")
local rpc = require("zuv.rpc")
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "echoer-ready") end)

local endpoint = "unix:{work}/peer.sock"

-- The echo peer sends every message back, so the notification returns as one.
local function connect()
  rpc.connect(endpoint, {
    on_notification = function(method) zuv.notify("got " .. method) end,
  }, function(conn, err)
    if not conn then
      zuv.set_timeout(100, connect)
      return
    end
    conn:notify("ping", {n = 1})
  end)
end

zuv.register({commands = {{id = "echoer.go", title = "Echoer: Go", handler = function()
  sys.spawn("/usr/bin/socat", {args = {"UNIX-LISTEN:{work}/peer.sock", "EXEC:cat"}})
  connect()
end}}})
