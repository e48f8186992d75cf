// Character classes shared by the widgets and the editor: simple case mapping,
// letters, decimal digits and white space.
#pragma once

#include <string>
#include <string_view>

namespace zuv::unicode {

// Simple (one-to-one) case mappings; a code point without one maps to itself.
char32_t ToLower(char32_t r);
char32_t ToUpper(char32_t r);

// General category L (Lu, Ll, Lt, Lm, Lo).
bool IsLetter(char32_t r);
// General category Nd.
bool IsDigit(char32_t r);
// The White_Space property: tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool IsSpace(char32_t r);

// General categories L, M, N, P, S and Zs: what a terminal shows as a glyph or a gap.
// Controls, format characters, line and paragraph separators, surrogates, private use
// and unassigned code points are not graphic.
bool IsGraphic(char32_t r);
// Whether every code point is graphic; bytes that are not valid UTF-8 count as graphic.
bool AllGraphic(std::string_view s);
// Double-quoted with backslash escapes as base::Quote, except that every graphic code
// point (U+00A0 and the other space separators too) stays as it is. Invalid bytes
// become \xHH.
std::string QuoteToGraphic(std::string_view s);

}  // namespace zuv::unicode
