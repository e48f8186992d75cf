-- Keeps the panel object past its frame and draws with it later.
function render(p)
  kept = p
end
function later()
  kept:cell(0, 0, "x")
  kept:label("late")
  return kept:size()
end
