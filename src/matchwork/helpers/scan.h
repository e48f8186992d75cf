// Raw search loops over rune lists (and one over bytes) that the start-position searches
// and the string prefilters use to jump over text that cannot start a match. They
// allocate nothing and keep no state. Results are indexes into the text, -1 when absent.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zuv::matchwork::helpers {

// Every rune operation is given for both rune types the engine meets: the pattern's
// int32_t literals and the searched text's char32_t.
using Runes = std::span<const int32_t>;
using Runes32 = std::span<const char32_t>;

// First occurrence of r.
int IndexOfAny1(Runes text, int32_t r);
int IndexOfAny1(Runes32 text, char32_t r);
// First text rune equal to any of the listed runes.
int IndexOfAny(Runes text, Runes any);
int IndexOfAny(Runes32 text, Runes32 any);
// First occurrence of needle; 0 for an empty needle.
int IndexOf(Runes text, Runes needle);
int IndexOf(Runes32 text, Runes32 needle);
// First occurrence where each text rune equals the needle rune or lower-cases (simple
// mapping) to it. The needle is already lower case and must not be empty.
int IndexOfIgnoreCase(Runes text, Runes lowerNeedle);
int IndexOfIgnoreCase(Runes32 text, Runes32 lowerNeedle);
// First occurrence with A-Z folded on both sides; every other rune compares unchanged.
int IndexOfIgnoreCaseAscii(Runes text, Runes needle);
int IndexOfIgnoreCaseAscii(Runes32 text, Runes32 needle);
// Whether text begins with the lower-case prefix under the rule of IndexOfIgnoreCase.
bool StartsWithIgnoreCase(Runes text, Runes lowerPrefix);
bool StartsWithIgnoreCase(Runes32 text, Runes32 lowerPrefix);
// First byte index of needle in s with A-Z folded on both sides; 0 for an empty needle.
int IndexStringIgnoreCaseASCII(std::string_view s, std::string_view needle);

}  // namespace zuv::matchwork::helpers
