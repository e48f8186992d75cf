function render(p)
  p:text(0, 0, string.rep("x", 1e7))
end
