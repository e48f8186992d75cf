// Display widths (0, 1 or 2 cells) and the join state of zero-width characters. The
// width table is the emulator's own, so U+1F600 is one cell here.
#pragma once

#include <cstdint>

namespace zuv::xterm {

// Bit 0: joins the preceding character; bits 1-2: width.
using CharacterProperties = int;

int Wcwidth(int32_t codepoint);
CharacterProperties CharProperties(int32_t codepoint, CharacterProperties preceding);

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
