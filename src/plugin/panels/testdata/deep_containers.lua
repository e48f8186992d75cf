-- Containers nested 200 deep: the depth limit stops the descent.
function render(p)
  local function nest(q, n)
    if n == 0 then q:label("bottom") return end
    q:vstack({render = function(c) nest(c, n - 1) end})
  end
  nest(p, 200)
end
