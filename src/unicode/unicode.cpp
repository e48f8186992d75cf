/*
 * Maps case and classifies code points. ASCII is answered by plain comparisons, and other values
 * go to utf8proc once they are known to be valid; white space is a fixed list that needs no
 * lookup.
 */
#include "unicode/unicode.h"

#include <utf8proc.h>

namespace zuv::unicode {
namespace {

bool Valid(char32_t r) { return r <= 0x10FFFF && !(r >= 0xD800 && r <= 0xDFFF); }

utf8proc_category_t Category(char32_t r) {
  // Surrogates and values past U+10FFFF count as unassigned, so they are neither letters nor
  // digits.
  if (!Valid(r)) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r));
}

}  // namespace

char32_t ToLower(char32_t r) {
  // The two ASCII cases lie 32 apart: 'A' is 65 and 'a' is 97.
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  if (!Valid(r)) return r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

char32_t ToUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  // The library upper-cases ß to ẞ, a mapping the character data does not list.
  if (!Valid(r) || r == 0xDF) return r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  switch (Category(r)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return Category(r) == UTF8PROC_CATEGORY_ND;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range stops short of U+200B, the zero-width space, which is not white space.
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace zuv::unicode
