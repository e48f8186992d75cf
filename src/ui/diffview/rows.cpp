/*
 * Turns two-sided diff rows into unified lines and navigation hunks, and measures, draws and
 * selects their text. A maximal run of changed rows is one block, both for the unified order and
 * for the hunks. Text positions are character indexes, with a stray byte counting as one
 * character, while drawing and hit testing work in display columns. The two are converted by
 * decoding from a starting character, and width and drawing share the same tab and cell rules, so
 * a change to one must be made in the other.
 */
#include "ui/diffview/rows.h"

#include <algorithm>

#include "core/buffer/utf8.h"
#include "textwidth/textwidth.h"
#include "ui/pane/columns.h"
#include "unicode/unicode.h"

namespace zuv::ui {
namespace {

// The characters of a text as the buffer reads them: a stray byte is one character.
std::vector<char32_t> runesOf(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int len = 1;
    out.push_back(buffer::DecodeAt(text, i, &len));
    i += static_cast<size_t>(len);
  }
  return out;
}

int64_t runeCount(std::string_view text) {
  int64_t n = 0;
  for (size_t i = 0; i < text.size();) {
    int len = 1;
    buffer::DecodeAt(text, i, &len);
    i += static_cast<size_t>(len);
    ++n;
  }
  return n;
}

// A zero-width character still takes one cell, so it stays visible as a position of its own. A raw
// byte is measured as the replacement mark drawn for it.
int64_t cellsOf(char32_t r) {
  const char32_t ch = buffer::IsRawByte(r) ? U'\uFFFD' : r;
  return textwidth::Rune(ch) > 1 ? 2 : 1;
}

bool isWordRune(char32_t r) { return r == U'_' || unicode::IsLetter(r) || unicode::IsDigit(r); }

}  // namespace

bool diffRowChanged(const diff::DiffLine& r) {
  return r.Left.Kind == diff::LineKind::Removed || r.Right.Kind == diff::LineKind::Added;
}

// Walks each changed run twice, first for removed sides and then for added ones. Rows (A removed),
// (B removed, C added) therefore give A, B, C, and sourceLine leads back to the row: 0, 1, 1.
std::vector<diffUnifiedLine> buildUnifiedDiffLines(const std::vector<diff::DiffLine>& rows) {
  std::vector<diffUnifiedLine> out;
  out.reserve(rows.size() + rows.size() / 4);
  const auto n = static_cast<int64_t>(rows.size());
  for (int64_t i = 0; i < n;) {
    const diff::DiffLine& r = rows[static_cast<size_t>(i)];
    if (!diffRowChanged(r)) {
      // An unchanged row gives one line, from the left unless only the right has text. The flag
      // stays false even then.
      const bool useRight = r.Left.Text.empty() && !r.Right.Text.empty();
      out.push_back({i, false, useRight ? r.Right : r.Left});
      ++i;
      continue;
    }
    int64_t end = i;
    while (end < n && diffRowChanged(rows[static_cast<size_t>(end)])) ++end;
    for (int64_t k = i; k < end; ++k)
      if (rows[static_cast<size_t>(k)].Left.Kind == diff::LineKind::Removed)
        out.push_back({k, false, rows[static_cast<size_t>(k)].Left});
    for (int64_t k = i; k < end; ++k)
      if (rows[static_cast<size_t>(k)].Right.Kind == diff::LineKind::Added)
        out.push_back({k, true, rows[static_cast<size_t>(k)].Right});
    i = end;
  }
  return out;
}

// Must agree with buildUnifiedDiffLines(): 2 for a row with both sides changed, 1 for a row with
// one.
int64_t unifiedDiffLineCount(const diff::DiffLine& r) {
  if (!diffRowChanged(r)) return 1;
  return (r.Left.Kind == diff::LineKind::Removed ? 1 : 0) + (r.Right.Kind == diff::LineKind::Added ? 1 : 0);
}

std::vector<DiffHunk> diffHunksInRows(const std::vector<diff::DiffLine>& rows, const std::string& path,
                                      int64_t fileIndex) {
  std::vector<DiffHunk> out;
  const auto n = static_cast<int64_t>(rows.size());
  for (int64_t i = 0; i < n;) {
    if (!diffRowChanged(rows[static_cast<size_t>(i)])) {
      ++i;
      continue;
    }
    bool added = false, removed = false;
    const int64_t start = i;
    // Leaves i on the first row after the block, where the outer loop goes on. A removal and an
    // addition in different rows of the block still make it "modified".
    for (; i < n && diffRowChanged(rows[static_cast<size_t>(i)]); ++i) {
      added = added || rows[static_cast<size_t>(i)].Right.Kind == diff::LineKind::Added;
      removed = removed || rows[static_cast<size_t>(i)].Left.Kind == diff::LineKind::Removed;
    }
    out.push_back({path, added && removed ? "modified" : (added ? "added" : "deleted"), start, fileIndex});
  }
  return out;
}

int64_t diffLineVisualWidth(std::string_view text) {
  int64_t w = 0;
  for (size_t i = 0; i < text.size();) {
    // ASCII other than a tab is one cell, control characters included (cellsOf): most
    // lines never decode.
    if (const size_t n = plainRun(text, i, static_cast<int64_t>(text.size() - i)); n > 0) {
      w += static_cast<int64_t>(n);
      i += n;
      continue;
    }
    int len = 1;
    const char32_t r = buffer::DecodeAt(text, i, &len);
    i += static_cast<size_t>(len);
    // A tab moves to the next multiple of 4, so it takes 1 to 4 cells: from width 3 to 4, but from
    // width 4 to 8.
    w = r == U'\t' ? (w / 4 + 1) * 4 : w + cellsOf(r);
  }
  return w;
}

void drawTextSegment(widgets::Surface& s, int64_t x, int64_t y, int64_t width, std::string_view text,
                     int64_t first, int64_t offset, const term::Cell& fill, const DiffCellFunc& cell) {
  // Filling first clears what an earlier draw left, and cells the text does not reach keep the
  // fill.
  for (int64_t i = 0; i < width; ++i) s.SetCell(x + i, y, fill);
  if (first < 0) return;
  size_t pos = buffer::ByteOffset(text, first);
  // Columns count from character `first`, before scrolling, so tab stops do not shift with offset.
  // The loop must decode the characters scrolled out on the left to know where the visible ones
  // start.
  int64_t col = 0;
  for (int64_t idx = first; pos < text.size() && col - offset < width; ++idx) {
    int len = 1;
    const char32_t r = buffer::DecodeAt(text, pos, &len);
    pos += static_cast<size_t>(len);
    term::Cell c = cell ? cell(idx, r) : fill;
    if (r == U'\t') {
      const int64_t next = (col / 4 + 1) * 4;
      c.Ch = U' ';
      // A tab may be cut by either edge, so its cells are tested one by one. With offset 1, a tab
      // over columns 2 and 3 lands in cells 1 and 2.
      for (; col < next; ++col)
        if (col - offset >= 0 && col - offset < width) s.SetCell(x + col - offset, y, c);
      continue;
    }
    const int64_t w = cellsOf(r);
    const int64_t at = col - offset;
    if (at >= 0 && at < width) {
      c.Ch = buffer::IsRawByte(r) ? U'\uFFFD' : r;
      // Half of a wide character would not fit in the last column, so a space is drawn there.
      if (w == 2 && at == width - 1) c.Ch = U' ';
      s.SetCell(x + at, y, c);
    }
    col += w;
  }
}

int64_t diffSegmentVisualColToRune(std::string_view text, int64_t first, int64_t col) {
  if (first < 0) return 0;
  const int64_t n = runeCount(text);
  // Also keeps the substring below from starting past the text.
  if (first >= n) return n;
  return first + visualColToBufCol(text.substr(buffer::ByteOffset(text, first)), col, 4);
}

std::pair<diffSelPos, diffSelPos> diffTextSelection::Range() const {
  return Current < Anchor ? std::pair{Current, Anchor} : std::pair{Anchor, Current};
}

// Columns are not checked against the text, so on the first line of a longer selection any column
// from the start on is inside. With equal ends nothing is.
bool diffTextSelection::Contains(int64_t line, int64_t col) const {
  const auto [start, end] = Range();
  if (line < start.Line || line > end.Line) return false;
  if (start.Line == end.Line) return start.Col <= col && col < end.Col;
  if (line == start.Line) return col >= start.Col;
  if (line == end.Line) return col < end.Col;
  return true;
}

std::string diffTextSelection::Text(int64_t n,
                                    const std::function<std::pair<std::string_view, bool>(int64_t)>& line) const {
  const auto [start, end] = Range();
  if (n <= 0 || end.Line < 0 || start.Line >= n) return {};
  std::string out;
  // A flag rather than out.empty(): a first line that adds no characters still needs the break
  // before the next one.
  bool firstPiece = true;
  for (int64_t l = std::max<int64_t>(start.Line, 0); l <= std::min(end.Line, n - 1); ++l) {
    const auto [text, takesPart] = line(l);
    if (!takesPart) continue;
    const int64_t count = runeCount(text);
    // Only the two end lines are cut, and clamping lets a column past the text mean its end. Lines
    // between them are taken whole.
    const int64_t a = l == start.Line ? std::clamp<int64_t>(start.Col, 0, count) : 0;
    const int64_t b = l == end.Line ? std::clamp<int64_t>(end.Col, 0, count) : count;
    if (!firstPiece) out += '\n';
    firstPiece = false;
    if (b > a) {
      const size_t from = buffer::ByteOffset(text, a);
      out.append(text.substr(from, buffer::ByteOffset(text, b) - from));
    }
  }
  return out;
}

bool diffTextSelection::SelectWord(int64_t line, int64_t col, std::string_view text) {
  if (text.empty()) return false;
  const std::vector<char32_t> rs = runesOf(text);
  const auto n = static_cast<int64_t>(rs.size());
  // A column past the end picks the last character; the text is not empty here, so n is at least
  // 1.
  col = std::clamp<int64_t>(col, 0, n - 1);
  // Starts as the single character [col, col + 1) and widens only when that is a word character,
  // with b staying excluded.
  int64_t a = col, b = col + 1;
  if (isWordRune(rs[static_cast<size_t>(col)])) {
    while (a > 0 && isWordRune(rs[static_cast<size_t>(a - 1)])) --a;
    while (b < n && isWordRune(rs[static_cast<size_t>(b)])) ++b;
  }
  Anchor = {line, a};
  Current = {line, b};
  return true;
}

}  // namespace zuv::ui
