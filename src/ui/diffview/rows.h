// Two-sided diff rows turned into what the diff views show and select: the unified
// order, the hunks for navigation, display widths, a scrolled text segment drawn into
// cells, and a character-precise selection. Free functions; no state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/diff/diff.h"
#include "term/cell.h"
#include "ui/pane/diff_overlay.h"
#include "widgets/surface.h"

namespace zuv::ui {

// One row of the unified layout: the diff row it shows and which side.
struct diffUnifiedLine {
  int64_t sourceLine = 0;
  bool right = false;
  diff::SideLine side;
  friend bool operator==(const diffUnifiedLine&, const diffUnifiedLine&) = default;
};

// "added", "deleted" or "modified".
using DiffHunkKind = std::string;

// One changed block of diff rows.
struct DiffHunk {
  std::string FilePath;
  DiffHunkKind Kind;
  int64_t Row = 0;        // the block's first diff row
  int64_t FileIndex = 0;  // within a multi-file view; 0 for a single diff
  friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

// A gap row stands for a collapsed run of unchanged lines.
inline bool diffRowIsGap(const diff::DiffLine& r) { return r.Left.Kind == kKindGap && r.Right.Kind == kKindGap; }
// The left side removed or the right side added.
bool diffRowChanged(const diff::DiffLine& r);

std::vector<diffUnifiedLine> buildUnifiedDiffLines(const std::vector<diff::DiffLine>& rows);
std::vector<DiffHunk> diffHunksInRows(const std::vector<diff::DiffLine>& rows, const std::string& path,
                                      int64_t fileIndex);
// The unified lines one diff row adds (summed over rows: buildUnifiedDiffLines(rows).size()).
int64_t unifiedDiffLineCount(const diff::DiffLine& row);

// Display columns with tabs every 4 and wide characters 2 (zero-width ones 1).
int64_t diffLineVisualWidth(std::string_view text);

// The cell of one character (its index in the text and the character).
using DiffCellFunc = std::function<term::Cell(int64_t index, char32_t ch)>;
// Fills width cells of row y from x, then draws the text from character `first`
// scrolled left by `offset` display columns (tabs every 4); nothing after the fill
// when first is negative.
void drawTextSegment(widgets::Surface& s, int64_t x, int64_t y, int64_t width, std::string_view text,
                     int64_t first, int64_t offset, const term::Cell& fill, const DiffCellFunc& cell);
// The character under display column col of the text from character `first` on.
int64_t diffSegmentVisualColToRune(std::string_view text, int64_t first, int64_t col);

struct diffSelPos {
  int64_t Line = 0;
  int64_t Col = 0;  // character index
  friend bool operator==(const diffSelPos&, const diffSelPos&) = default;
  friend auto operator<=>(const diffSelPos&, const diffSelPos&) = default;
};

// A text selection; the ends in either order, the later one excluded.
struct diffTextSelection {
  diffSelPos Anchor;
  diffSelPos Current;

  std::pair<diffSelPos, diffSelPos> Range() const;
  bool Contains(int64_t line, int64_t col) const;
  // The text of the selected characters over n lines; a line that does not take part
  // is skipped with its line break.
  std::string Text(int64_t n, const std::function<std::pair<std::string_view, bool>(int64_t)>& line) const;
  // Selects the word at the column, or the one character there when it is no word
  // character; false (unchanged) for an empty text.
  bool SelectWord(int64_t line, int64_t col, std::string_view text);
};

}  // namespace zuv::ui
