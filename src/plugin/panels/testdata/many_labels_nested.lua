-- The limit counts children too and is not swallowed by the container.
function render(p)
  p:vstack({render = function(c) for i = 1, 20000 do c:label("x") end end})
  p:label("after")
end
