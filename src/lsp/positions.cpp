/*
 * Walks a line rune by rune, adding up or using up UTF-16 widths, to convert a column either way;
 * RangeToRunes applies the second walk to both ends of a range.
 */
#include "lsp/positions.h"

#include "base/text.h"

namespace zuv::lsp {

namespace {

// The width in UTF-16 units of the rune at s[i]; sets len to its byte length.
int UnitsAt(std::string_view s, size_t i, int* len) {
  int32_t r = base::DecodeRune(s, i, len);
  return r >= 0x10000 ? 2 : 1;
}

}  // namespace

int64_t PositionToUTF16(std::string_view line, int64_t rune_col) {
  int64_t units = 0;
  size_t i = 0;
  for (int64_t n = 0; n < rune_col && i < line.size(); n++) {
    int len = 1;
    units += UnitsAt(line, i, &len);
    i += static_cast<size_t>(len);
  }
  return units;
}

int64_t UTF16ToRuneColumn(std::string_view line, int64_t utf16_col) {
  int64_t budget = utf16_col;
  int64_t runes = 0;
  size_t i = 0;
  while (i < line.size()) {
    int len = 1;
    int w = UnitsAt(line, i, &len);
    // A rune counts only if its whole width fits. For "a", U+1F600, "b", column 2 leaves 1 after
    // "a", less than 2, so the result is 1; column 3 gives 2.
    if (budget < w) break;
    budget -= w;
    runes++;
    i += static_cast<size_t>(len);
  }
  return runes;
}

Range RangeToRunes(std::span<const std::string> lines, const Range& r) {
  auto conv = [&](const Position& p) {
    std::string_view text;
    // The sign is tested before the cast, which would turn a negative line into a huge index.
    if (p.Line >= 0 && static_cast<uint64_t>(p.Line) < lines.size()) text = lines[static_cast<size_t>(p.Line)];
    return Position{p.Line, UTF16ToRuneColumn(text, p.Character)};
  };
  return Range{conv(r.Start), conv(r.End)};
}

}  // namespace zuv::lsp
