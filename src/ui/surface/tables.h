// Constant tables every interface widget reads: the editor's brackets, the glyphs
// the scrollbar draws part-cell marks with, and the two link patterns. Read-only;
// no lock needed.
#pragma once

#include <array>
#include <span>
#include <utility>

namespace re2 {
class RE2;
}

namespace zuv::ui {

// The only brackets the editor knows: angle brackets and quotes are not brackets.
inline constexpr std::array<std::pair<char32_t, char32_t>, 6> bracketPairs{{
    {U'(', U')'}, {U')', U'('}, {U'[', U']'}, {U']', U'['}, {U'{', U'}'}, {U'}', U'{'}}};
inline constexpr std::array<char32_t, 3> closingBrackets{U')', U']', U'}'};
inline constexpr std::array<char32_t, 3> openingBrackets{U'(', U'[', U'{'};
// A line ending in one of these indents the next line one more level.
inline constexpr std::array<char32_t, 4> indentOpeners{U'{', U'(', U'[', U':'};

// The partner of a bracket; 0 for any other character.
constexpr char32_t bracketPartner(char32_t c) {
  for (const auto& [from, to] : bracketPairs)
    if (from == c) return to;
  return 0;
}
constexpr bool isClosingBracket(char32_t c) {
  for (char32_t b : closingBrackets)
    if (b == c) return true;
  return false;
}
constexpr bool isOpeningBracket(char32_t c) {
  for (char32_t b : openingBrackets)
    if (b == c) return true;
  return false;
}
constexpr bool isIndentOpener(char32_t c) {
  for (char32_t b : indentOpeners)
    if (b == c) return true;
  return false;
}

// A glyph that paints the stripes top..bottom (inclusive; 0 the topmost of a cell's 8)
// in its foreground and the rest in its background.
struct scrollGlyph {
  char32_t ch = 0;
  int top = 0;
  int bottom = 0;
};

inline constexpr std::array<scrollGlyph, 10> baseScrollGlyphs{{
    {U'\u2588', 0, 7},
    {U'\u2580', 0, 3},
    {U'\u2584', 4, 7},
    {U'\u2594', 0, 0},
    {U'\u2581', 7, 7},
    {U'\u2582', 6, 7},
    {U'\u2583', 5, 7},
    {U'\u2585', 3, 7},
    {U'\u2586', 2, 7},
    {U'\u2587', 1, 7},
}};

// The base glyphs, then one-stripe and top-anchored glyphs that need a font with the
// legacy computing symbols.
inline constexpr std::array<scrollGlyph, 21> legacyScrollGlyphs{{
    {U'\u2588', 0, 7},     {U'\u2580', 0, 3},     {U'\u2584', 4, 7},     {U'\u2594', 0, 0},
    {U'\u2581', 7, 7},     {U'\u2582', 6, 7},     {U'\u2583', 5, 7},     {U'\u2585', 3, 7},
    {U'\u2586', 2, 7},     {U'\u2587', 1, 7},     {U'\U0001FB76', 1, 1}, {U'\U0001FB77', 2, 2},
    {U'\U0001FB78', 3, 3}, {U'\U0001FB79', 4, 4}, {U'\U0001FB7A', 5, 5}, {U'\U0001FB7B', 6, 6},
    {U'\U0001FB82', 0, 1}, {U'\U0001FB83', 0, 2}, {U'\U0001FB84', 0, 4}, {U'\U0001FB85', 0, 5},
    {U'\U0001FB86', 0, 6},
}};

inline std::span<const scrollGlyph> scrollGlyphs(bool legacy) {
  if (legacy) return legacyScrollGlyphs;
  return baseScrollGlyphs;
}

// Web links: the whole match is the link (trailing punctuation stays in; callers trim).
const re2::RE2& urlPattern();
// File positions: group 1 the path, 2 the line, 3 the column (may be empty).
const re2::RE2& filePositionPattern();

}  // namespace zuv::ui
