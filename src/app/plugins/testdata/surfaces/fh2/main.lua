-- A second handler of .xyz files, asked only when fh is not.
local zuv = require("zuv")
zuv.register({file_handlers = {
  {id = "xyz2", extensions = {"xyz"}, open = function(path, tab) tab.render = function(p) p:label("fh2") end end},
}})
