-- Reference figures for plugin_json_bench: Debian's lua-cjson in the lua5.1
-- interpreter, on the same table. Run: lua5.1 bench/plugin_json_bench.lua
local cjson = require("cjson")
local dir = arg and arg[0] and arg[0]:match("^(.*)/") or "bench"
local data = dofile(dir .. "/plugin_json_data.lua")
local text = cjson.encode(data)

local function timeit(name, fn)
  local n, start = 0, os.clock()
  repeat
    fn()
    n = n + 1
  until os.clock() - start > 1
  print(string.format("%-24s %10.3f ms/op  (%d bytes, %d runs)", name, (os.clock() - start) * 1000 / n, #text, n))
end

timeit("cjson.encode", function() cjson.encode(data) end)
timeit("cjson.decode", function() cjson.decode(text) end)
