local zuv = require("zuv")
zuv.log("started")
