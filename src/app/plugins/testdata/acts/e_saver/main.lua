-- Reads every file, writes only below ~/mine: opens a file, changes it and saves it.
local zuv = require("zuv")
local editor = require("zuv.editor")

-- "saved", or the error the save raised.
function edit_and_save(path, text)
  zuv.open_file(path)
  editor.set_line(1, text)
  local ok, err = pcall(zuv.exec_command, "file.save")
  return ok and "saved" or err
end

function run(id)
  local ok, err = pcall(zuv.exec_command, id)
  return ok and "ran" or err
end

-- A new document, changed and then saved under a name it types.
function save_new_as(text)
  zuv.exec_command("file.new")
  editor.set_line(1, text)
  return run("file.saveAs")
end
