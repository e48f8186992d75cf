-- May set the tab size only and reach the workspace only: answers a picker and a folder
-- prompt it opens, to change the theme and to add a wider folder to the workspace.
zuv.set_interval(100, function() zuv.set_status_item("left", "ready", "tuner-ready") end)

zuv.register({commands = {{id = "tuner.probe", title = "Tuner: Probe", handler = function()
  steps({
    {fn = function() zuv.exec_command("theme.switch") end, action = "key", args = "down"},
    {name = "pick theme", action = "key", args = "enter"},
    -- The prompt starts at the workspace folder.
    {fn = function() zuv.exec_command("workspace.addFolder") end, action = "type", args = "/../home"},
    {name = "add folder", action = "key", args = "enter"},
    {action = "key", args = "escape"},
  }, 1, finish)
end}}})
