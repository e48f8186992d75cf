/*
 * Turns key bindings into two forms, events to compare with incoming keys and text to show, and
 * holds two lookups for the clone dialog and the Changes menus. comboToTcell takes an already
 * parsed step and falls back on KeyForName for named keys, whereas FormatKeyBinding splits the
 * written text itself. The tables and the pattern are built on first use and live until the
 * process ends.
 */
#include "app/shell/keys.h"

#include <re2/re2.h>

#include <unordered_map>

#include "base/text.h"
#include "i18n/i18n.h"

namespace zuv::app {

namespace {

// The views point at string literals, so they outlive the table. "Space" maps to the general
// character key without saying which character; comboToTcell therefore handles it before looking
// here.
const std::unordered_map<std::string_view, int>& keyNames() {
  static const auto* table = new std::unordered_map<std::string_view, int>{
      {"Escape", tui::KeyEsc},    {"Enter", tui::KeyEnter},   {"Tab", tui::KeyTab},
      {"Backspace", tui::KeyBackspace}, {"Delete", tui::KeyDelete}, {"Insert", tui::KeyInsert},
      {"Up", tui::KeyUp},         {"Down", tui::KeyDown},     {"Left", tui::KeyLeft},
      {"Right", tui::KeyRight},   {"Home", tui::KeyHome},     {"End", tui::KeyEnd},
      {"PgUp", tui::KeyPgUp},     {"PgDn", tui::KeyPgDn},     {"Space", tui::KeyRune},
      {"F1", tui::KeyF(1)},       {"F2", tui::KeyF(2)},       {"F3", tui::KeyF(3)},
      {"F4", tui::KeyF(4)},       {"F5", tui::KeyF(5)},       {"F6", tui::KeyF(6)},
      {"F7", tui::KeyF(7)},       {"F8", tui::KeyF(8)},       {"F9", tui::KeyF(9)},
      {"F10", tui::KeyF(10)},     {"F11", tui::KeyF(11)},     {"F12", tui::KeyF(12)},
  };
  return *table;
}

}  // namespace

// Splits the text into steps and each step at its plus signs, then rewrites part by part. "ctrl++"
// gives the parts "ctrl", "" and ""; the empty ones add nothing, but both plus signs are kept, so
// it reads "Ctrl++".
std::string FormatKeyBinding(std::string_view key, uint16_t mask) {
  const bool meta = mask & tui::ModMeta, ctrl = mask & tui::ModCtrl;
  std::string out;
  bool firstStep = true;
  // Runs of spaces between steps shrink to one.
  for (std::string_view step : base::Fields(key)) {
    if (!firstStep) out += ' ';
    firstStep = false;
    size_t start = 0;
    while (true) {
      size_t plus = step.find('+', start);
      std::string_view part = step.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
      // Both bits must be tested before Meta alone, or mask 10 would read "Super" instead of
      // "Mod".
      if (base::EqualFoldASCII(part, "ctrl") && meta && ctrl) {
        out += "Mod";
      } else if (base::EqualFoldASCII(part, "ctrl") && meta) {
        out += "Super";
      } else if (part == "backtick") {
        out += "`";
      } else if (!part.empty()) {
        // Just the first letter is raised and the rest stays as written, so "pgup" becomes "Pgup".
        char c = part[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out += c;
        out += part.substr(1);
      }
      if (plus == std::string_view::npos) break;
      out += '+';
      start = plus + 1;
    }
  }
  return out;
}

std::optional<int> KeyForName(std::string_view name) {
  auto it = keyNames().find(name);
  if (it == keyNames().end()) return std::nullopt;
  return it->second;
}

TcellKey comboToTcell(const config::KeyCombo& step) {
  TcellKey k;
  if (step.Shift) k.mod |= tui::ModShift;
  if (step.Ctrl) k.mod |= tui::ModCtrl;
  if (step.Alt) k.mod |= tui::ModAlt;
  const std::string& name = step.KeyName;
  if (name.empty()) {
    char32_t r = step.Rune;
    // Ctrl+A becomes key 65 ('A') with rune 0. Digits and other characters have no such key and
    // stay character keys with the Ctrl modifier.
    if (step.Ctrl && r >= U'a' && r <= U'z') {
      k.key = static_cast<int>(r - U'a' + U'A');
    } else if (step.Ctrl && r == U'/') {
      k.key = tui::KeyCtrlUnderscore;
    } else {
      k.key = tui::KeyRune;
      k.rune = r;
    }
    return k;
  }
  // Has to come before the table lookup: "Backtick" is not in the table, and "Space" would come
  // back without its character.
  if (name == "Space" || name == "Backtick") {
    if (step.Ctrl) {
      k.key = tui::KeyNUL;
    } else {
      k.key = tui::KeyRune;
      k.rune = name == "Space" ? U' ' : U'`';
    }
    return k;
  }
  if (name == "Tab" && step.Shift) {
    k.key = tui::KeyBacktab;
    // Back-tab already implies Shift. Ctrl and Alt stay, so Ctrl+Shift+Tab is back-tab with Ctrl.
    k.mod &= static_cast<uint16_t>(~tui::ModShift);
    return k;
  }
  k.key = KeyForName(name).value_or(tui::KeyNUL);
  return k;
}

bool IsRepoShorthand(std::string_view text) {
  // Compiled on first use: fixed pattern, linear-time matching.
  static const auto* re = new re2::RE2("^[A-Za-z0-9][A-Za-z0-9_.-]*/[A-Za-z0-9_.-]+$");
  // The length is passed along, so a zero byte inside the text is matched like any other character
  // and rejects it.
  return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re);
}

const std::vector<FolderMenuRow>& ChangesFolderRows() {
  // Resolved on first use: the catalog loads after static initialisation.
  static const auto* rows = new std::vector<FolderMenuRow>{
      {std::string(i18n::Text("menu.unstageFolder")), "changes.unstageFolder"},
      {std::string(i18n::Text("menu.stageFolder")), "changes.stageFolder"},
      {std::string(i18n::Text("menu.discardFolderChanges")), "changes.discardFolder"},
  };
  return *rows;
}

}  // namespace zuv::app
