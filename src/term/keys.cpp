/*
 * Shortcut checks first rewrite an event into its Ctrl form and then compare key codes, so the
 * rule for Super lives in one place. Paste collection flattens key presses into raw text and
 * passes it through the line-end conversion. Nothing here keeps state between calls.
 */
#include "term/keys.h"

namespace zuv::term {
namespace {

char32_t Lower(char32_t r) { return r >= 'A' && r <= 'Z' ? r + 32 : r; }

}  // namespace

std::optional<KeyEvent> ControlKeyEvent(const KeyEvent& ev, const uint16_t* allowed) {
  uint16_t ok = allowed && *allowed ? *allowed : uint16_t{tui::ModCtrl};
  bool ctrl = ev.mod & tui::ModCtrl;
  bool super = ev.mod & tui::ModSuper;
  if (!ctrl && !super) return ev;
  if (ctrl && super) return std::nullopt;
  if (ctrl) {
    if (ok & tui::ModCtrl) return ev;
    return std::nullopt;
  }
  if (!(ok & tui::ModSuper)) return std::nullopt;
  KeyEvent out;
  // The other modifiers survive the swap: Super+Shift becomes Ctrl+Shift.
  out.mod = static_cast<uint16_t>((ev.mod & ~tui::ModSuper) | tui::ModCtrl);
  out.key = ev.key;
  out.text = ev.text;
  if (ev.key == tui::KeyRune) {
    char32_t r = Lower(ev.Rune());
    if (r >= 'a' && r <= 'z') {
      // 's' (115) minus 32 is 83, the code 'S'; the text is emptied so the result has the form of
      // a real Ctrl+S press.
      out.key = static_cast<int>(r - 32);
      out.text.clear();
    }
  }
  return out;
}

bool ControlKeyMatches(const KeyEvent& ev, int key, const uint16_t* allowed) {
  std::optional<KeyEvent> e = ControlKeyEvent(ev, allowed);
  if (!e) return false;
  if (e->key == key) return true;
  // A Ctrl letter can also arrive as a character event, which ControlKeyEvent returns untouched,
  // so it is mapped to its code here.
  if (e->key == tui::KeyRune && (e->mod & tui::ModCtrl)) {
    char32_t r = Lower(e->Rune());
    if (r >= 'a' && r <= 'z') return key == static_cast<int>(r - 32);
  }
  return false;
}

std::string CollectPasteText(std::span<const KeyEvent> events) {
  std::string raw;
  for (const KeyEvent& ev : events) {
    if (ev.key == tui::KeyTab) {
      raw += '\t';
    } else if (ev.key == tui::KeyEnter) {
      // Kept as CR for now, so that a following 'J' forms one CR LF pair.
      raw += '\r';
    } else if (ev.key == 'J') {
      raw += '\n';
    } else if (ev.key == tui::KeyRune && !(ev.mod & tui::ModCtrl)) {
      raw += ev.text;
    }
  }
  return NormalizeLineEnds(raw);
}

std::string NormalizeLineEnds(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out += raw[i];
    }
  }
  return out;
}

char32_t KeyRune(const KeyEvent& ev) { return ev.Rune(); }

bool ControlModifierHeld(uint16_t mods, uint16_t mask) {
  uint16_t m = mask ? mask : uint16_t{tui::ModCtrl};
  return (mods & (tui::ModCtrl | tui::ModMeta) & m) != 0;
}

}  // namespace zuv::term
