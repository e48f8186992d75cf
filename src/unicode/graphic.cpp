/*
 * Sorts code points into graphic and not: ASCII by range, the rest by the general category from
 * utf8proc. The string check and the quoting both rest on that one test, so they agree on every
 * valid code point.
 */
#include <utf8proc.h>

#include "base/text.h"
#include "unicode/unicode.h"

namespace zuv::unicode {

bool IsGraphic(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

bool AllGraphic(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    const int32_t r = base::DecodeRune(s, i, &len);
    // A negative rune marks invalid UTF-8, which is stepped over instead of failing the string.
    if (r >= 0 && !IsGraphic(static_cast<char32_t>(r))) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

std::string QuoteToGraphic(std::string_view s) {
  return base::QuoteKeeping(s, [](int32_t r) { return IsGraphic(static_cast<char32_t>(r)); });
}

}  // namespace zuv::unicode
