local zuv = require("zuv")
