// Events for the panels' tests.
#pragma once

#include <cstdint>
#include <string>

#include "tui/event.h"

namespace zuv::ui::testing {

// The text defaults to empty, for keys that type nothing.
inline tui::KeyEvent Key(int key, std::string text = "") {
  tui::KeyEvent k;
  k.key = key;
  k.text = std::move(text);
  return k;
}

// Takes a string because one character can span several UTF-8 bytes.
inline tui::KeyEvent Char(std::string text) { return Key(tui::KeyRune, std::move(text)); }

inline tui::MouseEvent Mouse(int x, int y, uint16_t buttons) {
  tui::MouseEvent m;
  m.x = x;
  m.y = y;
  m.buttons = buttons;
  return m;
}

}  // namespace zuv::ui::testing
