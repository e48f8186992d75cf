// What each built-in command amounts to when a plugin runs it: the parts of a grant it
// needs beyond "commands". A command that pastes reads the clipboard, one that opens a
// terminal drives terminals, one that saves a setting writes that setting, one that
// runs git runs a program. Every built-in command has a row, so a new one has to say.
#pragma once

#include <string_view>
#include <vector>

namespace zuv::app {

struct CommandNeed {
  enum class Kind {
    Permission,     // a named permission ("clipboard.read")
    SettingsRead,   // reading settings keys, as zuv.settings.get checks the key ("*": all)
    SettingsWrite,  // writing a settings key, as zuv.settings.set checks it
    Program,        // running a program, as zuv.system.exec checks its name
    Never,          // not a plugin's to run (installing plugins, the debug runner)
  };
  Kind kind;
  std::string_view value;
};

struct CommandNeeds {
  std::string_view id;  // the identifier, or with prefix the start of a family's identifiers
  std::vector<CommandNeed> needs;
  bool prefix = false;  // families registered per folder, pull request or application
};

// The table, in the order of the built-in identifier list, families last.
const std::vector<CommandNeeds>& BuiltinCommandNeeds();

// The row for a command identifier: its own, else the longest family prefix; null when
// the command has no row.
const CommandNeeds* FindCommandNeeds(std::string_view id);

}  // namespace zuv::app
