// Key codes, modifier and mouse-button masks carried by input events.
#pragma once

#include <cstdint>
#include <string>

namespace zuv::tui {

// Control keys keep their byte value (Ctrl+letter is the upper-case letter's code with
// the Ctrl modifier); named keys start above the character key.
enum Key : int16_t {
  KeyNUL = 0,  // Ctrl+Space, Ctrl+`
  KeyBackspace = 8,
  KeyTab = 9,
  KeyEnter = 13,
  KeyEsc = 27,
  KeyCtrlBackslash = 28,
  KeyCtrlRightSq = 29,
  KeyCtrlCarat = 30,
  KeyCtrlUnderscore = 31,  // Ctrl+/, Ctrl+_
  KeyBackspace2 = 127,
  KeyRune = 256,  // a character key: the event's text holds the character
  KeyUp,          // 257
  KeyDown,
  KeyRight,
  KeyLeft,
  KeyUpLeft,
  KeyUpRight,
  KeyDownLeft,
  KeyDownRight,
  KeyCenter,
  KeyPgUp,
  KeyPgDn,
  KeyHome,  // 268
  KeyEnd,   // 269
  KeyInsert,
  KeyDelete,  // 271
  KeyHelp,
  KeyExit,
  KeyClear,
  KeyCancel,
  KeyPrint,
  KeyPause,
  KeyBacktab,
  KeyF1,  // F1 to F64 follow in order
  KeyF64 = KeyF1 + 63,
  KeyMenu,
  KeyCapsLock,
  KeyScrollLock,
  KeyNumLock,
  KeyShift,
  KeyCtrl,
  KeyAlt,
  KeyMeta,
  KeyHyper,
};

// The code of Ctrl plus a letter: 'A' to 'Z'.
constexpr Key KeyCtrl_(char upper) { return static_cast<Key>(upper); }
constexpr Key KeyF(int n) { return static_cast<Key>(KeyF1 + n - 1); }

// Modifier bits. Meta is the Super key: the xterm meta bit and the CSI u super bit.
enum ModMask : uint16_t {
  ModNone = 0,
  ModShift = 1,
  ModCtrl = 2,
  ModAlt = 4,
  ModMeta = 8,
  ModSuper = ModMeta,
  ModHyper = 16,
};

enum ButtonMask : uint16_t {
  ButtonNone = 0,
  ButtonPrimary = 1,
  ButtonSecondary = 2,
  ButtonMiddle = 4,
  Button4 = 8,  // extra buttons 8 to 11 of the SGR report
  Button5 = 16,
  Button6 = 32,
  Button7 = 64,
  WheelUp = 256,
  WheelDown = 512,
  WheelLeft = 1024,
  WheelRight = 2048,
};

// The name of a key: "Enter", "Up", "F5", "Ctrl-A", "Ctrl-Space", "Ctrl-/",
// "unknown" for codes without one. The character key has no name ("").
std::string KeyName(int key);

}  // namespace zuv::tui
