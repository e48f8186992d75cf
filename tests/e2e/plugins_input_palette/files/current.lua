require("zuv").notify("ran")
