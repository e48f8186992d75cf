#include "ui/termview/keys.h"

namespace zuv::ui {
namespace {

constexpr char kEsc = '\x1b';

// m = 1 + Shift + 2·Alt + 4·Ctrl; Meta and Hyper are not part of it.
int modifierParam(uint16_t mod) {
  return 1 + ((mod & tui::ModShift) ? 1 : 0) + ((mod & tui::ModAlt) ? 2 : 0) + ((mod & tui::ModCtrl) ? 4 : 0);
}

// The final byte of a cursor key, 0 for other keys.
char cursorFinal(int key) {
  switch (key) {
    case tui::KeyUp: return 'A';
    case tui::KeyDown: return 'B';
    case tui::KeyRight: return 'C';
    case tui::KeyLeft: return 'D';
    case tui::KeyHome: return 'H';
    case tui::KeyEnd: return 'F';
    default: return 0;
  }
}

// The number of an editing key's ESC [ n ~ form, 0 for other keys.
int tildeNumber(int key) {
  switch (key) {
    case tui::KeyInsert: return 2;
    case tui::KeyDelete: return 3;
    case tui::KeyPgUp: return 5;
    case tui::KeyPgDn: return 6;
    default: return 0;
  }
}

std::string functionKey(int n) {
  switch (n) {
    case 1: return "\x1bOP";
    case 2: return "\x1bOQ";
    case 3: return "\x1bOR";
    case 4: return "\x1bOS";
    case 5: return "\x1b[15~";
    case 6: return "\x1b[17~";
    case 7: return "\x1b[18~";
    case 8: return "\x1b[19~";
    case 9: return "\x1b[20~";
    case 10: return "\x1b[21~";
    case 11: return "\x1b[23~";
    case 12: return "\x1b[24~";
    default: return "";
  }
}

std::string withAlt(uint16_t mod, std::string bytes) {
  if (mod & tui::ModAlt) bytes.insert(bytes.begin(), kEsc);
  return bytes;
}

}  // namespace

std::optional<char> ctrlByteForRune(char32_t r) {
  if (r == U' ' || r == U'`' || r == U'@') return '\0';
  if (r >= U'a' && r <= U'z') return static_cast<char>(r - U'a' + 1);
  if (r >= U'A' && r <= U'Z') return static_cast<char>(r - U'A' + 1);
  switch (r) {
    case U'[': return '\x1b';
    case U'\\': return '\x1c';
    case U']': return '\x1d';
    case U'^': return '\x1e';
    case U'_':
    case U'/': return '\x1f';
    case U'?': return '\x7f';
    default: return std::nullopt;
  }
}

std::string modifiedKeyToVT(const tui::KeyEvent& ev) {
  const int m = modifierParam(ev.mod);
  if (m == 1) return "";
  if (char f = cursorFinal(ev.key)) return "\x1b[1;" + std::to_string(m) + f;
  if (int n = tildeNumber(ev.key)) return "\x1b[" + std::to_string(n) + ";" + std::to_string(m) + "~";
  switch (ev.key) {
    case tui::KeyBackspace:
    case tui::KeyBackspace2: return (ev.mod & tui::ModAlt) ? "\x1b\x7f" : "";
    case tui::KeyEnter: return (ev.mod & (tui::ModShift | tui::ModAlt)) ? "\x1b\r" : "";
    default: return "";
  }
}

std::string keyToVT(const tui::KeyEvent& ev, bool appCursor) {
  if (ev.key == tui::KeyRune) {
    if (ev.mod & tui::ModCtrl) {
      if (auto b = ctrlByteForRune(ev.Rune())) return withAlt(ev.mod, std::string(1, *b));
    }
    return withAlt(ev.mod, ev.text);
  }
  if (std::string m = modifiedKeyToVT(ev); !m.empty()) return m;
  const std::string p = (appCursor && ev.mod == tui::ModNone) ? "\x1bO" : "\x1b[";
  if (char f = cursorFinal(ev.key)) return p + f;
  if (int n = tildeNumber(ev.key)) return "\x1b[" + std::to_string(n) + "~";
  switch (ev.key) {
    case tui::KeyEnter: return "\r";
    case tui::KeyTab: return "\t";
    case tui::KeyBackspace:
    case tui::KeyBackspace2: return "\x7f";
    case tui::KeyEsc: return "\x1b";
    case tui::KeyBacktab: return "\x1b[Z";
    default: break;
  }
  if (ev.key >= tui::KeyF1 && ev.key <= tui::KeyF(12)) return functionKey(ev.key - tui::KeyF1 + 1);
  // The screen library reports Ctrl+letter as the letter's key code and keeps the byte
  // of Ctrl+Space and Ctrl+\ ] ^ _ as the code itself. Alt adds its ESC, as it does for
  // characters, so Ctrl+Alt+x reaches the program as it was typed.
  if (ev.key >= 'A' && ev.key <= 'Z') return withAlt(ev.mod, std::string(1, static_cast<char>(ev.key - 0x40)));
  if (ev.key == tui::KeyNUL || (ev.key >= tui::KeyCtrlBackslash && ev.key <= tui::KeyCtrlUnderscore))
    return withAlt(ev.mod, std::string(1, static_cast<char>(ev.key)));
  return "";
}

std::string encodeSGRMouse(int code, int64_t col, int64_t row, bool release) {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(col) + ";" + std::to_string(row) +
         (release ? "m" : "M");
}

}  // namespace zuv::ui
