-- The table both JSON benchmarks encode: plugin state of about 1 MiB once encoded,
-- near the storage limit. Used by plugin_json_bench.cpp and plugin_json_bench.lua.
local data = {}
for i = 1, 2450 do
  data["item" .. i] = {
    id = i,
    name = "entry number " .. i .. " <with & escapes>",
    score = i * 0.37,
    done = i % 2 == 0,
    tags = {"alpha", "beta", "gamma", i},
    note = string.rep("lorem ipsum ", 22),
  }
end
return data
