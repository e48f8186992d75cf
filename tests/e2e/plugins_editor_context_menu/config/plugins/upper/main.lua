-- Adds "Upper Word" to the editor's context menu: it upper-cases the clicked word.
local ed = require("zuv.editor")
ed.register_context_menu(function(line, col, word)
  if word == "" then return {} end
  return {{label = "Upper Word", on_select = function()
    local text = ed.get_line(line)
    local init = 1
    while true do
      local s, e = string.find(text, word, init, true)
      if not s then return end
      local first, last = ed.byte_to_col(text, s), ed.byte_to_col(text, e + 1)
      if first <= col and col <= last then
        ed.replace(line, first, line, last, string.upper(word))
        return
      end
      init = e + 1
    end
  end}}
end)
