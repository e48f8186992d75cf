function render(p)
  p:image{data = 5}
end
