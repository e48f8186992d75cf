-- A tree node that holds itself as its only child.
function render(p)
  local t = {id = "t", label = "loop"}
  t.children = {t}
  p:tree({items = {t}})
end
