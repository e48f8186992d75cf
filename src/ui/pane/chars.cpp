#include "ui/pane/chars.h"

#include <utf8proc.h>

#include "core/buffer/utf8.h"

namespace zuv::ui {

bool isWordRune(char32_t r) {
  if (r == U'_') return true;
  if (r > 0x10FFFF || buffer::IsRawByte(r)) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

char32_t lowerRune(char32_t r) {
  if (r < 0x80) return (r >= U'A' && r <= U'Z') ? r + 32 : r;
  if (r > 0x10FFFF || buffer::IsRawByte(r)) return r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

}  // namespace zuv::ui
