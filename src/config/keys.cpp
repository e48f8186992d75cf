/*
 * Reads key strings such as "ctrl+k p" into steps and moves bindings between the built-in table,
 * JSON text and the user's keybindings.json. LoadKeybindings and DefaultKeybindings produce
 * bindings without steps; ParseKeyBindings fills those in afterwards. In the other direction,
 * KeybindingsFileText reduces a list to what differs from the built-in table, and SaveKeybindings
 * stores that once the existing file has been found readable. Loading and saving share one
 * convention: an empty key string stands for a command without a key.
 */
#include "config/keys.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/text.h"
#include "config/fileio.h"
#include "config/json_bind.h"
#include "config/paths.h"
#include "config/text.h"

namespace zuv::config {

namespace {

// Looked up with lower-case text, since ParseKeyString lowers each step first, so a new entry
// needs a lower-case left side. Several spellings may share a name: esc and escape both give
// Escape.
const std::unordered_map<std::string, std::string>& KeyAliases() {
  static const std::unordered_map<std::string, std::string> aliases = {
      {"escape", "Escape"}, {"esc", "Escape"},    {"enter", "Enter"},
      {"return", "Enter"},  {"tab", "Tab"},       {"backspace", "Backspace"},
      {"delete", "Delete"}, {"insert", "Insert"}, {"space", "Space"},
      {"`", "Backtick"},    {"up", "Up"},         {"down", "Down"},
      {"left", "Left"},     {"right", "Right"},   {"home", "Home"},
      {"end", "End"},       {"pgup", "PgUp"},     {"pgdn", "PgDn"},
      {"pageup", "PgUp"},   {"pagedown", "PgDn"}, {"backtick", "Backtick"},
      {"f1", "F1"},         {"f2", "F2"},         {"f3", "F3"},
      {"f4", "F4"},         {"f5", "F5"},         {"f6", "F6"},
      {"f7", "F7"},         {"f8", "F8"},         {"f9", "F9"},
      {"f10", "F10"},       {"f11", "F11"},       {"f12", "F12"},
  };
  return aliases;
}

struct DefaultBinding {
  const char* command;
  const char* key;
};

// Keys use the syntax ParseKeyString reads, with a space between steps. A command may have several
// rows, as editor.deleteWordRight does, and the order of those rows counts: KeybindingsFileText
// compares key lists in order, so the same two keys swapped are saved as a change.
constexpr DefaultBinding kDefaults[] = {
    {"sidebar.toggle", "ctrl+b"},
    {"search.find", "ctrl+f"},
    {"search.replace", "ctrl+r"},
    {"editor.goToLine", "ctrl+g"},
    {"view.scrollLineUp", "ctrl+up"},
    {"view.scrollLineDown", "ctrl+down"},
    {"command.palette", "ctrl+p"},
    {"terminal.sendNextKey", "ctrl+k"},
    {"file.quickOpen", "ctrl+k p"},
    {"workspace.openFolder", "ctrl+o"},
    {"file.new", "ctrl+n"},
    {"file.save", "ctrl+s"},
    {"editor.undo", "ctrl+z"},
    {"editor.redo", "ctrl+y"},
    {"editor.quit", "ctrl+q"},
    {"sidebar.focus", "ctrl+0"},
    {"tab.next", "alt+."},
    {"tab.prev", "alt+,"},
    {"tab.close", "ctrl+w"},
    {"tab.pin", "ctrl+k enter"},
    {"editor.selectAll", "ctrl+a"},
    {"editor.copy", "ctrl+c"},
    {"editor.cut", "ctrl+x"},
    {"editor.paste", "ctrl+v"},
    {"search.findNext", "f3"},
    {"search.findPrev", "shift+f3"},
    {"sidebar.explorer", "ctrl+k e"},
    {"sidebar.search", "ctrl+k f"},
    {"sidebar.searchReplace", "ctrl+k r"},
    {"sidebar.changes", "ctrl+k c"},
    {"terminal.new", "ctrl+k t"},
    {"file.saveAs", "ctrl+k s"},
    {"editor.autocomplete", "ctrl+u"},
    {"editor.codeActions", "ctrl+."},
    {"editor.hover", "ctrl+k i"},
    {"editor.rename", "f2"},
    {"editor.goToDefinition", "f12"},
    {"editor.goToImplementation", "shift+f12"},
    {"editor.goToImplementation", "ctrl+l i"},
    {"editor.formatDocument", "ctrl+l f"},
    {"editor.formatExternal", "ctrl+l e"},
    {"editor.formatSelection", "ctrl+l s"},
    {"editor.organizeImports", "ctrl+l o"},
    {"editor.fixAll", "ctrl+l x"},
    {"editor.findReferences", "ctrl+l r"},
    {"editor.goToTypeDefinition", "ctrl+l t"},
    {"multicursor.selectNext", "ctrl+d"},
    {"multicursor.selectAll", "ctrl+k l"},
    {"multicursor.undoCursor", "ctrl+k u"},
    {"multicursor.addCursorAbove", "alt+shift+up"},
    {"multicursor.addCursorBelow", "alt+shift+down"},
    {"editor.moveLineUp", "alt+up"},
    {"editor.moveLineDown", "alt+down"},
    {"sidebar.narrower", "alt+shift+left"},
    {"sidebar.wider", "alt+shift+right"},
    {"editor.deleteLine", "ctrl+k k"},
    {"editor.toggleComment", "ctrl+/"},
    {"editor.insertLineBelow", "ctrl+enter"},
    {"editor.goToFileStart", "ctrl+home"},
    {"editor.goToFileEnd", "ctrl+end"},
    {"editor.selectToFileStart", "ctrl+shift+home"},
    {"editor.selectToFileEnd", "ctrl+shift+end"},
    {"editor.goToLineStart", "home"},
    {"editor.goToLineEnd", "end"},
    {"editor.selectToLineStart", "shift+home"},
    {"editor.selectToLineEnd", "shift+end"},
    {"editor.moveWordLeft", "ctrl+left"},
    {"editor.moveWordRight", "ctrl+right"},
    {"editor.selectWordLeft", "ctrl+shift+left"},
    {"editor.selectWordRight", "ctrl+shift+right"},
    {"editor.deleteWordLeft", "alt+backspace"},
    {"editor.deleteWordRight", "alt+delete"},
    {"editor.deleteWordRight", "ctrl+delete"},
    {"editor.sortLinesAsc", "ctrl+k o"},
    {"editor.goToMatchingBracket", "ctrl+k m"},
    {"fold.toggle", "ctrl+k ["},
    {"fold.collapseAll", "ctrl+k 0"},
    {"fold.expandAll", "ctrl+k 9"},
    {"panel.toggle", "ctrl+k b"},
    {"editor.joinLines", "ctrl+k j"},
    {"view.keybindings", "ctrl+k y"},
    {"settings.openUI", "ctrl+k ,"},
    {"terminal.toggle", "ctrl+t"},
    {"terminal.fullscreen", "alt+t"},
    {"focus.nextGroup", "f6"},
    {"focus.prevGroup", "shift+f6"},
    {"terminal.toggleShortcutForwarding", "ctrl+f6"},
    {"menu.file", "f10"},
    {"menu.file", "alt+f"},
    {"menu.edit", "alt+e"},
    {"menu.selection", "alt+s"},
    {"menu.view", "alt+v"},
    {"menu.options", "alt+o"},
    {"menu.help", "alt+h"},
    {"menubar.toggle", "alt+shift+m"},
};

// One step, already trimmed and lower-cased.
base::Result<KeyCombo> ParseSingleKey(std::string_view step) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t plus = step.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(step.substr(start));
      break;
    }
    parts.push_back(step.substr(start, plus - start));
    start = plus + 1;
  }
  KeyCombo kc;
  // Everything before the last plus sign is a modifier, in whatever order; a repeated one just
  // sets its flag again. The list has at least one part, because the loop above adds one before it
  // ends.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == "ctrl")
      kc.Ctrl = true;
    else if (parts[i] == "alt")
      kc.Alt = true;
    else if (parts[i] == "shift")
      kc.Shift = true;
    else
      return base::Errorf("unknown modifier {}", base::Quote(parts[i]));
  }
  std::string_view key = parts.back();
  // Names are tried before single characters, so the backtick character becomes the named key
  // Backtick, the same as its spelt-out form, and not a rune.
  auto alias = KeyAliases().find(std::string(key));
  if (alias != KeyAliases().end()) {
    kc.KeyName = alias->second;
    return kc;
  }
  int len = 0;
  if (!key.empty()) {
    int32_t r = base::DecodeRune(key, 0, &len);
    // The key is a single character only if decoding it used up all its bytes. A two-byte letter
    // passes with length 2, while "ab" decodes 1 byte of 2 and ends as an unknown key. An
    // undecodable byte is taken as U+FFFD.
    if (static_cast<size_t>(len) == key.size()) {
      kc.Rune = static_cast<char32_t>(r < 0 ? 0xFFFD : r);
      return kc;
    }
  }
  return base::Errorf("unknown key {}", base::Quote(key));
}

// Each command's keys in order of first appearance of the command.
struct Groups {
  // The map below sorts its commands, so the order they first came in is kept here.
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> keys;

  void Add(const std::string& command, const std::string& key) {
    // try_emplace leaves an existing list alone and reports whether the command is new. Two rows
    // for one command thus give one entry in order and two keys.
    auto [it, inserted] = keys.try_emplace(command);
    if (inserted) order.push_back(command);
    it->second.push_back(key);
  }
};

}  // namespace

// Only key and command take part in JSON, so decoded bindings still need ParseKeyBindings for
// their steps.
void BindFields(json::Fields& f, KeyBinding& b) { f.Add("key", b.Key).Add("command", b.Command); }

// One bad step fails the whole string, so a caller never gets part of a sequence. Because steps
// are lowered, "Ctrl+K P" equals "ctrl+k p"; a capital letter does not imply Shift, which has to
// be written out.
base::Result<std::vector<KeyCombo>> ParseKeyString(std::string_view s) {
  auto steps = SplitFields(s);
  if (steps.empty()) return base::Error::New("empty key string");
  std::vector<KeyCombo> out;
  for (auto step : steps) {
    auto kc = ParseSingleKey(ToLower(TrimSpace(step)));
    if (!kc.ok()) return kc.error();
    out.push_back(std::move(*kc));
  }
  return out;
}

namespace {

// Puts the key string in front of the cause, so that ParseKeyBindings and UnusableKeys word their
// errors alike.
base::Error BindingError(const KeyBinding& b, base::Error cause) {
  return base::Wrapf(std::move(cause), "keybinding {}", base::Quote(b.Key));
}

}  // namespace

// Does not stop at a bad binding: the others still get their steps, and the first error is
// returned at the end. A binding that fails keeps the Steps it had. An empty key counts as a
// failure here, whereas UnusableKeys passes over it.
base::Error ParseKeyBindings(std::vector<KeyBinding>& bindings) {
  base::Error first;
  for (auto& b : bindings) {
    auto steps = ParseKeyString(b.Key);
    if (steps.ok())
      b.Steps = std::move(*steps);
    else if (!first)
      first = BindingError(b, steps.error());
  }
  return first;
}

std::vector<KeyBinding> DefaultKeybindings() {
  std::vector<KeyBinding> out;
  out.reserve(std::size(kDefaults));
  // KeyBinding takes the key first, the reverse of the table's rows. Steps stay empty.
  for (const auto& d : kDefaults) out.push_back(KeyBinding{d.key, d.command, {}});
  return out;
}

// Kept apart from kDefaults and not derivable from it: terminal.next and terminal.prev have no
// default key. Renaming a command means changing it in both places.
const std::vector<std::string>& ForcedCommands() {
  static const std::vector<std::string> v{
      "terminal.sendNextKey", "terminal.toggleShortcutForwarding",
      "terminal.toggle",      "terminal.next",
      "terminal.prev",        "terminal.fullscreen",
      "editor.quit",          "command.palette",
      "file.quickOpen",       "sidebar.toggle",
      "focus.nextGroup",      "focus.prevGroup",
  };
  return v;
}

bool IsForcedCommand(std::string_view command) {
  const auto& v = ForcedCommands();
  return std::find(v.begin(), v.end(), command) != v.end();
}

// Takes two shapes: an object from command to a string, a list of strings or null, and a list of
// records with key and command. A null document gives an empty list. Key strings are not checked
// here, so a misspelt one loads without error and shows up only when it is parsed.
base::Result<std::vector<KeyBinding>> LoadKeybindings(std::string_view data) {
  json::Value v;
  if (auto err = json::Parse(data, v)) return err;
  std::vector<KeyBinding> out;
  if (v.is_null()) return out;
  if (v.is_object()) {
    // A repeated command counts once, with its last value, at its first place.
    std::vector<std::string> order;
    // Points into v, which must stay unchanged until the loop below is done.
    std::map<std::string, const json::Value*> last;
    // For {"a": "x", "b": "y", "a": "z"} the result is a with z, then b with y.
    for (const auto& [command, val] : v.items()) {
      if (last.find(command) == last.end()) order.push_back(command);
      last[command] = &val;
    }
    for (const auto& command : order) {
      const json::Value& val = *last[command];
      if (val.is_null()) {
        // Null means the command has no key. It is kept as a binding with an empty key, so it
        // still differs from a command the file does not mention.
        out.push_back({"", command, {}});
      } else if (val.is_string()) {
        out.push_back({val.get<std::string>(), command, {}});
      } else if (val.is_array()) {
        // A list with anything but strings in it is skipped whole, not in part. An empty list
        // passes this test and is treated like null on the next line.
        if (!std::all_of(val.begin(), val.end(), [](const json::Value& e) { return e.is_string(); }))
          continue;
        if (val.empty()) out.push_back({"", command, {}});
        for (const auto& e : val) out.push_back({e.get<std::string>(), command, {}});
      }
    }
    return out;
  }
  // Handles the list of records; a document of another type, such as a number, becomes an error
  // here.
  if (auto err = json::Decode(v, out)) return err;
  return out;
}

// Returns an empty string when nothing differs from the defaults, which SaveKeybindings takes as a
// sign to remove the file. With only file.save moved to f4, the object holds that one member.
std::string KeybindingsFileText(const std::vector<KeyBinding>& bindings) {
  Groups defaults, current;
  for (const auto& d : kDefaults) defaults.Add(d.command, d.key);
  for (const auto& b : bindings) current.Add(b.Command, b.Key);

  std::map<std::string, json::Value> out;  // sorted by byte order
  for (const auto& command : current.order) {
    const auto& keys = current.keys[command];
    auto def = defaults.keys.find(command);
    // Equal means the same keys in the same order.
    if (def != defaults.keys.end() && def->second == keys) continue;
    // One key is written as a plain string and several as a list; LoadKeybindings reads both.
    if (keys.size() == 1)
      out[command] = keys[0];
    else
      out[command] = keys;
  }
  // A default command that the list lacks altogether is written with an empty key. Without this,
  // its removal would leave no trace in the file.
  for (const auto& command : defaults.order)
    if (!current.keys.count(command)) out[command] = "";
  if (out.empty()) return "";

  std::string text = "{\n";
  size_t i = 0;
  for (const auto& [command, val] : out) {
    // Put together by hand to give one command per line: Dump supplies the quoting, and a list of
    // keys stays on its command's line.
    text += "  " + json::Dump(json::Value(command), -1) + ": " + json::Dump(val, -1);
    if (++i < out.size()) text += ",";
    text += "\n";
  }
  text += "}\n";
  return text;
}

base::Error KeybindingsFileProblem() {
  auto path = ConfigFilePath("keybindings.json");
  if (!path.ok()) return {};
  auto data = ReadFile(*path);
  // Reading fails for a missing file too, so Exists separates that ordinary case from a file that
  // is there but cannot be read.
  if (!data.ok()) return Exists(*path) ? data.error() : base::Error{};
  if (auto user = LoadKeybindings(*data); !user.ok()) return base::Wrapf(user.error(), "{}", *path);
  return {};
}

// Collects every bad key into one message joined by "; ", with the first error as its cause. Empty
// keys are skipped because they mean a command without a key. The bindings and their Steps are not
// touched.
base::Error UnusableKeys(const std::vector<KeyBinding>& bindings) {
  std::string text;
  base::Error first;
  for (const auto& b : bindings) {
    if (b.Key.empty()) continue;
    auto steps = ParseKeyString(b.Key);
    if (steps.ok()) continue;
    auto err = BindingError(b, steps.error());
    if (!first) first = err;
    text += (text.empty() ? "" : "; ") + err.message();
  }
  if (!first) return {};
  return base::Error::WithCause(std::move(text), first);
}

base::Error SaveKeybindings(const std::vector<KeyBinding>& bindings) {
  // The user's file may hold what the list in memory lost when it could not be read.
  if (auto err = KeybindingsFileProblem()) return err;
  std::string text = KeybindingsFileText(bindings);
  auto path = ConfigFilePath("keybindings.json");
  if (text.empty()) {
    // With nothing to store, the file is removed instead of being left as an empty object. A file
    // that is already absent is no failure, and neither is a missing config path, which matters
    // only when there is text to write.
    if (path.ok()) unlink(path->c_str());
    return {};
  }
  if (!path.ok()) return path.error();
  return WriteFileAtomic(*path, text);
}

}  // namespace zuv::config
