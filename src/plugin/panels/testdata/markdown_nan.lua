function render(p)
  p:markdown{wrap_width = 0/0}
end
