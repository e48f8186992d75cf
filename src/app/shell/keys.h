// Key-binding steps as the key events the terminal reports, so that the root can
// compare incoming keys with bound ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/keys.h"
#include "tui/key.h"

namespace zuv::app {

struct TcellKey {
  int key = tui::KeyNUL;
  uint16_t mod = tui::ModNone;
  char32_t rune = 0;  // for the character key
  friend bool operator==(const TcellKey&, const TcellKey&) = default;
};

// The key of one of the 27 names ("Escape" … "F12"; exact, case-sensitive), or none.
std::optional<int> KeyForName(std::string_view name);

// One step of a binding as (key, modifiers, character). Ctrl with a letter gives the
// letter's control key, Ctrl+Space and Ctrl+Backtick key 0, Ctrl+/ key 31; Shift+Tab
// is the back-tab key without Shift; an unknown name gives key 0.
TcellKey comboToTcell(const config::KeyCombo& step);

// The key text as shown: "ctrl+k s" reads "Ctrl+K S" under mask 2, "Super+K S" under
// 8 and "Mod+K S" under 10. Works on the text as written, so "CTRL" stays "CTRL".
std::string FormatKeyBinding(std::string_view key, uint16_t mask);

// Whether text is an owner/repository shorthand ("owner/repo") for the clone dialog.
bool IsRepoShorthand(std::string_view text);

// The folder rows of the Changes panel's menus: label (translated once, on first use)
// and command.
struct FolderMenuRow {
  std::string Label;
  std::string Command;
};
const std::vector<FolderMenuRow>& ChangesFolderRows();

}  // namespace zuv::app
