function render(p)
  p:cell(1e300, -1e300, "x")
  p:cell(0/0, 1/0, "y")
  p:clear(0/0, 0, 1e18, 5)
  p:clear(-1e300, -1e300, 1e300, 1e300)
  p:text(-1/0, 0, "z")
end
