/*
 * Converts between character columns, display columns and bytes of one line, and finds words and
 * leading blanks. Two primitives do the column work: walkFrom goes forward to a column,
 * colAtVisual to a display column, both carrying byte, column and display column together in a
 * VisualPos. The string_view functions start them at the line's start. The buffer::Line overloads
 * first jump along the line's column marks, then use the same primitives for the remainder, so
 * both forms must agree. Tab stops are found by dividing by the tab size, so callers pass one
 * above 0.
 */
#include "ui/pane/columns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/buffer/column_index.h"
#include "core/buffer/utf8.h"
#include "textwidth/textwidth.h"
#include "ui/pane/chars.h"

namespace zuv::ui {

int64_t runeCells(char32_t r) {
  if (r < 0x80 || buffer::IsRawByte(r)) return 1;
  // A zero-width character still counts 1, so no two columns share a display column and the
  // mapping can be reversed.
  return textwidth::Rune(r) > 1 ? 2 : 1;
}

ColRange wordRangeAt(std::string_view line, int64_t col) {
  if (line.empty() || col < 0) return {col, col};
  std::u32string chars = buffer::DecodeRunes(line);
  const auto n = static_cast<int64_t>(chars.size());
  // The line is not empty here, so n - 1 is a valid index.
  if (col >= n) col = n - 1;
  if (!isWordRune(chars[col])) return {col, col};
  // Grows both ways from col: in "x foo_bar9 y", column 5 gives [2, 10).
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
    // Subtracting one from a zero byte sets its high bit while ~tabs has it set too, so the test
    // below is non-zero exactly when a tab is present. Only presence matters, not position, so
    // byte order is irrelevant; the byte loop then finds where the run stops.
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

namespace {

// Walks from p to column `until` or the line's end.
void walkFrom(std::string_view line, VisualPos& p, int64_t until, int64_t tab) {
  while (p.byte < line.size() && p.col < until) {
    if (plainByte(line[p.byte])) {
      // The loop condition keeps until - p.col above 0 and the byte is plain, so n is at least 1
      // and the walk advances.
      const size_t n = plainRun(line, p.byte, until - p.col);
      p.byte += n;
      p.v += int64_t(n);
      p.col += int64_t(n);
      continue;
    }
    int len = 1;
    char32_t r = buffer::DecodeAt(line, p.byte, &len);
    p.byte += static_cast<size_t>(len);
    // A tab moves on even from a tab stop: with tab 4, v 5 goes to 8 and v 8 to 12.
    p.v = r == U'\t' ? (p.v / tab + 1) * tab : p.v + runeCells(r);
    ++p.col;
  }
}

// From p, the first character whose cells reach vcol: its column, or the character
// count past the end.
int64_t colAtVisual(std::string_view line, VisualPos p, int64_t vcol, int64_t tab) {
  for (; p.byte < line.size(); ++p.col) {
    if (p.v >= vcol) return p.col;
    if (plainByte(line[p.byte])) {
      ++p.byte;
      ++p.v;
      continue;
    }
    int len = 1;
    char32_t r = buffer::DecodeAt(line, p.byte, &len);
    p.byte += static_cast<size_t>(len);
    int64_t next = r == U'\t' ? (p.v / tab + 1) * tab : p.v + runeCells(r);
    // With tab 4 and a leading tab, vcol 3 lies inside it and gives column 0; vcol 4 goes on and
    // gives column 1.
    if (vcol < next) return p.col;
    p.v = next;
  }
  return p.col;
}

// The position at mark k + 1 (or the end) from p at mark k: a plain stretch is one step.
VisualPos nextMark(std::string_view line, const buffer::ColumnIndex& ix, size_t k, VisualPos p, int64_t tab) {
  const bool last = k + 1 >= ix.Marks.size();
  const int64_t next = last ? ix.Cols : ix.Marks[k + 1].Col;
  // In a plain stretch cells equal columns, so the column difference is added to v without reading
  // the text. This holds only if p really stands at mark k.
  if (ix.Marks[k].Plain) return {last ? line.size() : ix.Marks[k + 1].Byte, next, p.v + (next - p.col)};
  walkFrom(line, p, next, tab);
  return p;
}

// The last mark at or before column col whose position needs no walk: in the leading
// plain stretch a mark's display column is its column.
VisualPos plainMarkAt(const buffer::ColumnIndex& ix, int64_t col, size_t* k) {
  // The mark that ends the leading plain stretch also has equal column and display column, hence
  // the + 1; the min keeps the range inside Marks.
  const size_t lead = std::min(ix.PlainMarks, ix.Marks.size() - 1) + 1;
  auto it = std::upper_bound(ix.Marks.begin(), ix.Marks.begin() + static_cast<std::ptrdiff_t>(lead), col,
                             [](int64_t c, const buffer::ColumnMark& m) { return c < m.Col; });
  *k = it == ix.Marks.begin() ? 0 : static_cast<size_t>(it - ix.Marks.begin()) - 1;
  const buffer::ColumnMark& m = ix.Marks[*k];
  return {m.Byte, m.Col, m.Col};
}

}  // namespace

VisualWalk walkVisualCol(std::string_view line, int64_t col, int64_t tab) {
  VisualPos p;
  walkFrom(line, p, std::max<int64_t>(col, 0), tab);
  return {p.v, p.col, p.byte >= line.size()};
}

int64_t visualColToBufCol(std::string_view line, int64_t vcol, int64_t tab) {
  if (vcol <= 0) return 0;
  return colAtVisual(line, {}, vcol, tab);
}

VisualWalk walkVisualCol(const buffer::Line& line, int64_t col, int64_t tab) {
  const buffer::ColumnIndex* ix = line.Columns();
  if (!ix) return walkVisualCol(line.view(), col, tab);
  const std::string_view s = line.view();
  const int64_t asked = std::max<int64_t>(col, 0);
  size_t k = 0;
  VisualPos p = plainMarkAt(*ix, asked, &k);
  // On entry to each round p stands at mark k. A stretch ending beyond the asked column is walked
  // only up to it, which ends the loop.
  for (; k < ix->Marks.size() && p.col < asked; ++k) {
    const int64_t next = k + 1 < ix->Marks.size() ? ix->Marks[k + 1].Col : ix->Cols;
    if (next <= asked) {
      p = nextMark(s, *ix, k, p, tab);
    } else {
      walkFrom(s, p, asked, tab);
    }
  }
  return {p.v, p.col, p.byte >= s.size()};
}

int64_t bufColToVisualCol(const buffer::Line& line, int64_t col, int64_t tab) {
  return walkVisualCol(line, col, tab).v;
}

int64_t lineVisualWidth(const buffer::Line& line, int64_t tab) {
  // No column reaches this limit, so the walk stops at the line's end.
  return bufColToVisualCol(line, std::numeric_limits<int64_t>::max(), tab);
}

VisualPos seekVisualCol(const buffer::Line& line, int64_t vcol, int64_t tab) {
  const buffer::ColumnIndex* ix = line.Columns();
  if (!ix) return {};
  size_t k = 0;
  // Passing a display column as a column is sound here, as the two are equal across the marks
  // searched.
  VisualPos p = plainMarkAt(*ix, vcol, &k);
  for (; k + 1 < ix->Marks.size(); ++k) {
    const VisualPos next = nextMark(line.view(), *ix, k, p, tab);
    if (next.v > vcol) break;
    p = next;
  }
  return p;
}

int64_t visualColToBufCol(const buffer::Line& line, int64_t vcol, int64_t tab) {
  if (vcol <= 0) return 0;
  // At most the stretch after the last mark not beyond vcol is left to walk.
  return colAtVisual(line.view(), seekVisualCol(line, vcol, tab), vcol, tab);
}

int64_t lineVisualWidth(std::string_view line, int64_t tab) {
  return bufColToVisualCol(line, std::numeric_limits<int64_t>::max(), tab);
}

int64_t leadingIndentWidth(std::string_view line, int64_t tab) {
  if (!line.empty() && line[0] == '\t') return 1;
  int64_t n = 0;
  while (n < tab && static_cast<size_t>(n) < line.size() && line[static_cast<size_t>(n)] == ' ') ++n;
  // Spaces before a tab count alone: two spaces and a tab give 2 with tab size 4.
  return n;
}

std::string_view leadingWhitespace(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && (text[n] == ' ' || text[n] == '\t')) ++n;
  // The result is a view into text, so it lives no longer than the caller's storage.
  return text.substr(0, n);
}

size_t runeByteOffset(std::string_view text, int64_t n) {
  if (n <= 0) return 0;
  return buffer::ByteOffset(text, n);
}

}  // namespace zuv::ui
