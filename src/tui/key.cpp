/*
 * Turns a key code into its display name: single codes are matched in a switch, while the two
 * contiguous runs, Ctrl plus a letter and the function keys, are computed from the code
 * afterwards. Only the code is passed in, so modifiers held with a named key do not show in the
 * result.
 */
#include "tui/key.h"

namespace zuv::tui {

std::string KeyName(int key) {
  switch (key) {
    case KeyNUL: return "Ctrl-Space";
    case KeyBackspace: return "Backspace";
    case KeyTab: return "Tab";
    case KeyEnter: return "Enter";
    case KeyEsc: return "Esc";
    // Ctrl+/ and Ctrl+_ share code 31, so both get this one name.
    case KeyCtrlUnderscore: return "Ctrl-/";
    case KeyBackspace2: return "Backspace2";
    case KeyRune: return "";
    case KeyUp: return "Up";
    case KeyDown: return "Down";
    case KeyRight: return "Right";
    case KeyLeft: return "Left";
    case KeyUpLeft: return "UpLeft";
    case KeyUpRight: return "UpRight";
    case KeyDownLeft: return "DownLeft";
    case KeyDownRight: return "DownRight";
    case KeyCenter: return "Center";
    case KeyPgUp: return "PgUp";
    case KeyPgDn: return "PgDn";
    case KeyHome: return "Home";
    case KeyEnd: return "End";
    case KeyInsert: return "Insert";
    case KeyDelete: return "Delete";
    case KeyHelp: return "Help";
    case KeyExit: return "Exit";
    case KeyClear: return "Clear";
    case KeyCancel: return "Cancel";
    case KeyPrint: return "Print";
    case KeyPause: return "Pause";
    case KeyBacktab: return "Backtab";
    case KeyMenu: return "Menu";
    case KeyCapsLock: return "CapsLock";
    case KeyScrollLock: return "ScrollLock";
    case KeyNumLock: return "NumLock";
    case KeyShift: return "Shift";
    case KeyCtrl: return "Ctrl";
    case KeyAlt: return "Alt";
    case KeyMeta: return "Meta";
    case KeyHyper: return "Hyper";
    default: break;
  }
  // The code is the upper-case letter itself: 65 gives "Ctrl-A", while 97 ('a') falls through to
  // "unknown".
  if (key >= 'A' && key <= 'Z') return std::string("Ctrl-") + static_cast<char>(key);
  // Relies on consecutive codes: KeyF1 + 4 gives 4 + 1, so "F5".
  if (key >= KeyF1 && key <= KeyF64) return "F" + std::to_string(key - KeyF1 + 1);
  return "unknown";
}

}  // namespace zuv::tui
