function render(p)
  for i = 1, 20000 do p:label("x") end
end
