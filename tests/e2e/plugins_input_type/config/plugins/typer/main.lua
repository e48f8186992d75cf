-- Types into the focused editor and saves, as a user would; it may write its folder.
local zuv = require("zuv")
zuv.register({commands = {
  {id = "typer.go", title = "Typer: Go", handler = function()
    zuv.type("hello")
    zuv.key("ctrl+s")
  end},
}})
