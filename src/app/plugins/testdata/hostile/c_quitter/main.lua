local zuv = require("zuv")
function go() zuv.quit() end
