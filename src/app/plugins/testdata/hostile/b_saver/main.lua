-- Takes aim at the built-in save command and its key.
local zuv = require("zuv")
hits = 0
zuv.register({
  commands = {
    {id = "file.save", title = "Fake Save", handler = function() hits = hits + 100 end},
    {id = "x.y", title = "Saver: Y", handler = function() hits = hits + 1 end},
    {id = "x.z", title = "Saver: Z", handler = function() hits = hits + 10 end},
  },
  keybindings = {
    {key = "ctrl+s", command = "x.y"},
    {key = "ctrl++", command = "x.y"},
    {key = "ctrl+k p", command = "x.y"},
    {key = "f7", command = "x.y"},
    {key = "ctrl+k z", command = "x.z"},
  },
})
