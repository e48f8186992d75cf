// Input and application events, delivered through one queue.
#pragma once

#include <any>
#include <chrono>
#include <string>
#include <variant>

#include "tui/key.h"

namespace zuv::tui {

struct KeyEvent {
  int key = KeyRune;
  std::string text;  // the character of a character key
  uint16_t mod = ModNone;
  // The first code point of text, 0 when empty.
  char32_t Rune() const;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Buttons held (and the wheel direction) at a cell; a release reports no buttons.
struct MouseEvent {
  int x = 0;
  int y = 0;
  uint16_t buttons = ButtonNone;
  uint16_t mod = ModNone;
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// Bracketed paste: the pasted characters arrive as key events between a start and an
// end event.
struct PasteEvent {
  bool start = true;
  friend bool operator==(const PasteEvent&, const PasteEvent&) = default;
};

struct FocusEvent {
  bool focused = true;
  friend bool operator==(const FocusEvent&, const FocusEvent&) = default;
};

struct ResizeEvent {
  int width = 0;
  int height = 0;
  friend bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

// Posted by the application to wake the UI loop; the payload's type tells its handler.
struct InterruptEvent {
  std::any data;
};

using Event = std::variant<KeyEvent, MouseEvent, PasteEvent, FocusEvent, ResizeEvent, InterruptEvent>;

}  // namespace zuv::tui
