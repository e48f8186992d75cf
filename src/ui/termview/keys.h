// What the program in a terminal receives for a key or a mouse report: VT and xterm
// byte sequences built from the screen library's events. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tui/event.h"

namespace zuv::ui {

// The bytes of a key; empty when it has none. appCursor: the program asked for
// application cursor keys.
std::string keyToVT(const tui::KeyEvent& ev, bool appCursor);
// The xterm form of a cursor, editing or Enter key with Shift, Alt or Ctrl held;
// empty for anything else.
std::string modifiedKeyToVT(const tui::KeyEvent& ev);
// The control byte Ctrl gives a character, if any.
std::optional<char> ctrlByteForRune(char32_t r);
// One SGR mouse report: ESC [ < code ; col ; row M (m for a release).
std::string encodeSGRMouse(int code, int64_t col, int64_t row, bool release);

}  // namespace zuv::ui
