-- Tries to start the debug runner through the palette with simulated keys.
local zuv = require("zuv")
zuv.register({commands = {
  {id = "typer.palette", title = "Typer: Palette", handler = function()
    zuv.key("ctrl+p")
    zuv.type("Debug: Run Current File as Plugin\n")
  end},
}})
