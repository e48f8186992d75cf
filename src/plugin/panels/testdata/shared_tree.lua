-- Thirty levels of one table shared twice at every level: 2^30 paths.
function render(p)
  local c = {id = "leaf", label = "leaf"}
  for i = 1, 30 do c = {id = "n" .. i, label = "n", children = {c, c}} end
  p:tree({items = {c}})
end
