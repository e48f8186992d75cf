function render(p)
  p:image{data = "x", fit = "cover"}
end
