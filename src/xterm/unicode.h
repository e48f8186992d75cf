// Display widths (0, 1 or 2 cells) and the join state of zero-width characters. Widths
// are the editor's (textwidth::CellWidth), so the screen agrees with the program that
// printed it about where each character ends.
#pragma once

#include <cstdint>

#include "textwidth/textwidth.h"

namespace zuv::xterm {

// Bit 0: joins the preceding character; bits 1-2: width.
using CharacterProperties = int;

inline int Wcwidth(int32_t codepoint) {
  if (codepoint < 0x20) return 0;
  if (codepoint < 0x7F) return 1;
  return textwidth::CellWidth(static_cast<char32_t>(codepoint));
}

inline CharacterProperties CharProperties(int32_t codepoint, CharacterProperties preceding) {
  int w = Wcwidth(codepoint);
  if (w == 0 && preceding != 0 && ((preceding >> 1) & 3) != 0) return (preceding & 6) | 1;
  return (w & 3) << 1;
}

inline int ExtractWidth(CharacterProperties p) { return (p >> 1) & 3; }
inline bool ExtractShouldJoin(CharacterProperties p) { return (p & 1) != 0; }

// Stateless; one per facade so callers reach widths the way they reach other services.
class UnicodeService {
 public:
  int Wcwidth(int32_t cp) const { return xterm::Wcwidth(cp); }
  CharacterProperties CharProperties(int32_t cp, CharacterProperties preceding) const {
    return xterm::CharProperties(cp, preceding);
  }
};

}  // namespace zuv::xterm
