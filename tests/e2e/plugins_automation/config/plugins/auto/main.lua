-- Drives the window like a test script: types, reads the screen back, then asks for a
-- command plugins may not run.
local zuv = require("zuv")
local auto = require("zuv.automation")
zuv.register({commands = {
  {id = "auto.go", title = "Auto: Go", handler = function()
    auto.run("type", "abc", function(_, err)
      if err then zuv.notify("type failed: " .. err) return end
      auto.run("screenshot", "", function(screen)
        if type(screen) == "string" and screen:find("abc", 1, true) then zuv.notify("seen abc") end
        -- Long enough for the first notice to be seen before the next replaces it.
        auto.run("wait", "1500", function()
          auto.run("command", "debug.runPlugin", function(_, refusal)
            zuv.notify("refused: " .. tostring(refusal))
          end)
        end)
      end)
    end)
  end},
}})
