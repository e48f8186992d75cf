#include "ui/pane/columns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/buffer/utf8.h"
#include "textwidth/textwidth.h"
#include "ui/pane/chars.h"

namespace zuv::ui {

int64_t runeCells(char32_t r) {
  if (r < 0x80 || buffer::IsRawByte(r)) return 1;
  return textwidth::Rune(r) > 1 ? 2 : 1;
}

ColRange wordRangeAt(std::string_view line, int64_t col) {
  if (line.empty() || col < 0) return {col, col};
  std::u32string chars = buffer::DecodeRunes(line);
  const auto n = static_cast<int64_t>(chars.size());
  if (col >= n) col = n - 1;
  if (!isWordRune(chars[col])) return {col, col};
  int64_t s = col, e = col + 1;
  while (s > 0 && isWordRune(chars[s - 1])) --s;
  while (e < n && isWordRune(chars[e])) ++e;
  return {s, e};
}

std::string wordAt(std::string_view line, int64_t col) {
  ColRange r = wordRangeAt(line, col);
  if (r.End <= r.Start) return {};
  return std::string(buffer::RuneSlice(line, r.Start, r.End));
}

size_t plainRun(std::string_view line, size_t i, int64_t most) {
  constexpr uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
  size_t n = 0;
  while (int64_t(n) + 8 <= most && i + n + 8 <= line.size()) {
    uint64_t w;
    std::memcpy(&w, line.data() + i + n, 8);
    const uint64_t tabs = w ^ (kOnes * '\t');  // a zero byte where w holds a tab
    if ((w & kHigh) != 0 || ((tabs - kOnes) & ~tabs & kHigh) != 0) break;
    n += 8;
  }
  while (int64_t(n) < most && i + n < line.size() && plainByte(line[i + n])) ++n;
  return n;
}

int64_t bufColToVisualCol(std::string_view line, int64_t col, int64_t tab) {
  return walkVisualCol(line, col, tab).v;
}

VisualWalk walkVisualCol(std::string_view line, int64_t col, int64_t tab) {
  const int64_t asked = std::max<int64_t>(col, 0);
  int64_t v = 0;
  size_t i = 0;
  for (; i < line.size() && col > 0; --col) {
    if (plainByte(line[i])) {
      const size_t n = plainRun(line, i, col);
      i += n;
      v += int64_t(n);
      col -= int64_t(n) - 1;  // the loop takes the last one
      continue;
    }
    int len = 1;
    char32_t r = buffer::DecodeAt(line, i, &len);
    i += static_cast<size_t>(len);
    v = r == U'\t' ? (v / tab + 1) * tab : v + runeCells(r);
  }
  return {v, asked - std::max<int64_t>(col, 0), i >= line.size()};
}

int64_t visualColToBufCol(std::string_view line, int64_t vcol, int64_t tab) {
  if (vcol <= 0) return 0;
  int64_t v = 0, col = 0;
  for (size_t i = 0; i < line.size(); ++col) {
    if (v >= vcol) return col;
    if (plainByte(line[i])) {
      ++i;
      ++v;
      continue;
    }
    int len = 1;
    char32_t r = buffer::DecodeAt(line, i, &len);
    i += static_cast<size_t>(len);
    int64_t next = r == U'\t' ? (v / tab + 1) * tab : v + runeCells(r);
    if (vcol < next) return col;
    v = next;
  }
  return col;
}

int64_t lineVisualWidth(std::string_view line, int64_t tab) {
  return bufColToVisualCol(line, std::numeric_limits<int64_t>::max(), tab);
}

int64_t leadingIndentWidth(std::string_view line, int64_t tab) {
  if (!line.empty() && line[0] == '\t') return 1;
  int64_t n = 0;
  while (n < tab && static_cast<size_t>(n) < line.size() && line[static_cast<size_t>(n)] == ' ') ++n;
  return n;
}

std::string_view leadingWhitespace(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && (text[n] == ' ' || text[n] == '\t')) ++n;
  return text.substr(0, n);
}

size_t runeByteOffset(std::string_view text, int64_t n) {
  if (n <= 0) return 0;
  return buffer::ByteOffset(text, n);
}

}  // namespace zuv::ui
