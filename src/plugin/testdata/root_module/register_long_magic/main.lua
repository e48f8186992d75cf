-- A good handler before a bad one: the whole list is refused.
local zuv = require("zuv")
local ok, err = pcall(zuv.register, {file_handlers = {
  {id = "fine", open = function() end, extensions = {"txt"}},
  {id = "x", open = function() end, magic = string.rep("a", 513)},
}})
result = err
