// Key strings ("ctrl+k p"), the built-in key bindings and the key-binding file, which
// stores only how the user's bindings differ from the built-in ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::config {

namespace json {
class Fields;
}

// One step of a chord: a named key or a character, with its modifiers.
struct KeyCombo {
  std::string KeyName;  // canonical name ("Enter", "F5", "PgDn"); empty for a character key
  char32_t Rune = 0;    // the (lower-case) character; 0 for a named key
  bool Ctrl = false;
  bool Alt = false;
  bool Shift = false;

  friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

struct KeyBinding {
  std::string Key;  // empty: the command has no keys
  std::string Command;
  std::vector<KeyCombo> Steps;  // filled by ParseKeyBindings; never stored
};
void BindFields(json::Fields& f, KeyBinding& b);

// Steps are separated by white space, parts of a step by "+"; modifiers are ctrl,
// alt and shift; the key is a name of the alias table or one character. Errors:
// "empty key string", "unknown modifier %q", "unknown key %q".
base::Result<std::vector<KeyCombo>> ParseKeyString(std::string_view s);

// Parses every binding's Key into its Steps. A failing binding keeps its steps; the
// first failure is returned as "keybinding %q: <cause>".
base::Error ParseKeyBindings(std::vector<KeyBinding>& bindings);

// The built-in bindings, in table order (a command may appear more than once).
std::vector<KeyBinding> DefaultKeybindings();

// Commands whose keys stay live while a widget taking raw keys (a terminal) has focus.
const std::vector<std::string>& ForcedCommands();
bool IsForcedCommand(std::string_view command);

// Reads "keybindings.json": an object from command to a key string or a list of
// them, or a list of {key, command} records.
base::Result<std::vector<KeyBinding>> LoadKeybindings(std::string_view data);

// Writes, for every command whose keys differ from the built-in ones, its keys (the
// empty string when it has none left), sorted by command; deletes the file when
// nothing differs. A file that cannot be read or decoded is neither replaced nor
// deleted: its problem is returned (KeybindingsFileProblem).
base::Error SaveKeybindings(const std::vector<KeyBinding>& bindings);

// The problem of the "keybindings.json" a save would write, when one is there that
// cannot be read or decoded ("<path>: <cause>" for a decoding error); none otherwise.
base::Error KeybindingsFileProblem();

// The user's bindings whose key strings cannot be parsed, one "keybinding %q: <cause>"
// each, joined by "; "; none when all parse.
base::Error UnusableKeys(const std::vector<KeyBinding>& bindings);

// The text SaveKeybindings writes for a complete list (empty when nothing differs).
std::string KeybindingsFileText(const std::vector<KeyBinding>& bindings);

}  // namespace zuv::config
