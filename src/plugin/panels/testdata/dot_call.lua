function render(p)
  p.label({text = "x"})
end
