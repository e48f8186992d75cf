/*
 * Reads a key's text as one character, a negative decode result becoming U+FFFD.
 */
#include "tui/event.h"

#include "base/text.h"

namespace zuv::tui {

char32_t KeyEvent::Rune() const {
  if (text.empty()) return 0;
  int len = 1;
  int32_t r = base::DecodeRune(text, 0, &len);
  return r < 0 ? U'\uFFFD' : static_cast<char32_t>(r);
}

}  // namespace zuv::tui
