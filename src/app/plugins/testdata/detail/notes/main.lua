local zuv = require("zuv")
zuv.register({file_handlers = {
  {id = "notes", title = "Notes", extensions = {"md", "markdown"}, open = function(path, tab) end},
}})
