// Escaped forms of runes and texts for debugging dumps and set descriptions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuv::matchwork::syntax {

// Every rune of text written as by escape(.., false): "a.b c" → "a\.b\ c".
std::string Escape(std::string_view text);
// Appends one rune: printable runes as they are (a backslash before the pattern
// metacharacters, or before any rune when force), others as \t, \n, \xHH or \uHHHH.
void escape(std::string& buf, int32_t r, bool force);
// The escaped form of one rune.
std::string CharDescription(int32_t r);

}  // namespace zuv::matchwork::syntax
