/*
 * Turns code points into UTF-8 bytes and reads them back. Encoding appends to the caller's string;
 * counting and reading the last code point both tell continuation bytes (10xxxxxx) from the rest
 * by their top two bits. The functions share no state.
 */
#include "xterm/utf8_encode.h"

namespace zuv::xterm {

void appendUtf8(std::string& out, uint32_t c) {
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so U+FFFD is appended instead, as EF
  // BF BD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // 0x20AC takes this branch and becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A stray continuation byte adds nothing, while a cut-off lead byte still counts as one.
int countCodePoints(std::string_view s) {
  int n = 0;
  for (char ch : s)
    if ((static_cast<uint8_t>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

uint32_t lastCodePoint(std::string_view s) {
  if (s.empty()) return 0;
  // Steps back over at most three continuation bytes to a possible lead: for E2 82 AC, i ends at 0
  // and n is 3.
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[k])); };
  uint32_t lead = b(i);
  size_t n = s.size() - i;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0 && n == 2) return (lead & 0x1F) << 6 | (b(i + 1) & 0x3F);
  if ((lead & 0xF0) == 0xE0 && n == 3)
    return (lead & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
  if ((lead & 0xF8) == 0xF0 && n == 4)
    return (lead & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 |
           (b(i + 3) & 0x3F);
  // Reached when lead byte and length disagree, as with a lone 0x80 or a cut-off E2 82.
  return 0xFFFD;
}

}  // namespace zuv::xterm
