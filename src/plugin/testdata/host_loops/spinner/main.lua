-- Loops that run few instructions but spend their time in host and library calls:
-- only the time limit of the call stops them.
local storage = require("zuv.storage")
local fs = require("zuv.fs")
local json = require("zuv.json")
local regex = require("zuv.regex")
local text = require("zuv.text")

local value = string.rep("x", 1000)
local re = regex.compile("x+")

local bodies = {
  storage = function() storage.set("k", value) end,
  write = function() fs.write("/spin/out.txt", value) end,
  json = function() json.encode({value}) end,
  regex = function() re:find_all(value) end,
  width = function() text.width(value) end,
  rep = function() string.rep(value, 2) end,
  concat = function() table.concat({value, value}) end,
  require = function() require("zuv.storage") end,
  caught = function() pcall(storage.set, "k", value) end,
}

function spin(what)
  local body = bodies[what]
  rounds = 0
  for i = 1, 1000000 do
    body()
    rounds = i
  end
  done = true
end

function write_times(n)
  rounds = 0
  for i = 1, n do
    fs.write("/spin/out.txt", "x")
    rounds = i
  end
  done = true
end
