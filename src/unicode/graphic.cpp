#include <fmt/format.h>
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
    if (r >= 0 && !IsGraphic(static_cast<char32_t>(r))) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

std::string QuoteToGraphic(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    const int32_t r = base::DecodeRune(s, i, &len);
    if (r < 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (IsGraphic(static_cast<char32_t>(r))) {
          out.append(s.substr(i, static_cast<size_t>(len)));
        } else if (r < 0x80) {
          out += fmt::format("\\x{:02x}", r);
        } else if (r < 0x10000) {
          out += fmt::format("\\u{:04x}", r);
        } else {
          out += fmt::format("\\U{:08x}", r);
        }
    }
    i += static_cast<size_t>(len);
  }
  out += '"';
  return out;
}

}  // namespace zuv::unicode
