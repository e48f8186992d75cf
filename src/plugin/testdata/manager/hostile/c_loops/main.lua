-- Two ways to try to outlast the limit, each run later through the host.
local co = coroutine.create(function()
  while true do
    for _ = 1, 100 do end
    coroutine.yield()
  end
end)
function resume_forever()
  while true do coroutine.resume(co) end
end
function pcall_forever()
  while true do pcall(function() while true do end end) end
end
function works() return "still here" end
