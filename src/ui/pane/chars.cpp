#include "ui/pane/chars.h"

#include "core/buffer/utf8.h"
#include "unicode/unicode.h"

namespace zuv::ui {

bool isWordRune(char32_t r) {
  if (r == U'_') return true;
  // Stray bytes of a line are neither letters nor digits.
  if (buffer::IsRawByte(r)) return false;
  return unicode::IsLetter(r) || unicode::IsDigit(r);
}

char32_t lowerRune(char32_t r) {
  if (r < 0x80) return (r >= U'A' && r <= U'Z') ? r + 32 : r;
  if (buffer::IsRawByte(r)) return r;
  return unicode::ToLower(r);
}

}  // namespace zuv::ui
