-- Logs every event it gets, and the events in the order they first came once typing
-- started.
local zuv = require("zuv")
local events = require("zuv.events")
local seq, seen, typing = {}, {}, false
for _, name in ipairs({"file.open", "file.close", "file.save", "editor.change", "cursor.change", "tab.change"}) do
  events.on(name, function(...)
    typing = typing or name == "editor.change"
    if typing and not seen[name] then
      seen[name] = true
      seq[#seq + 1] = name
    end
    zuv.log(name .. " " .. tostring((...)))
    zuv.log("seq: " .. table.concat(seq, " "))
  end)
end
