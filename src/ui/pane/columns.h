// Columns and display columns of one line. A column is a character index: a code point
// as buffer::DecodeAt reads it, so a stray byte is one column. A display column counts
// terminal cells: a tab reaches the next multiple of the tab size, a character wider
// than one cell takes 2, every other character (zero-width ones too) 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/buffer/line.h"

namespace zuv::ui {

// The tab size the pane uses: 4 when not above 0.
inline int64_t effectiveTabSize(int64_t tab) { return tab > 0 ? tab : 4; }

// A byte below 0x80 other than a tab is one column of one cell: runs of them need no
// decoding, which keeps long typed lines cheap on every frame.
inline bool plainByte(char b) { return static_cast<unsigned char>(b) < 0x80 && b != '\t'; }
// How many plain bytes start at byte i, at most `most`: eight are tested at once, as
// the walks over a long typed line run on every key or frame.
size_t plainRun(std::string_view line, size_t i, int64_t most);

// Cells a character takes: 2 or 1.
int64_t runeCells(char32_t r);

// The word (letters, decimal digits, underscore) around the column; empty on any other
// character. A column past the end means the last character.
std::string wordAt(std::string_view line, int64_t col);
// The run [start, end) of word characters around col, or (col, col) when the
// character there is no word character; col is limited as in wordAt.
struct ColRange {
  int64_t Start = 0;
  int64_t End = 0;
};
ColRange wordRangeAt(std::string_view line, int64_t col);

// Display column of a column; past the end gives the line's full width.
int64_t bufColToVisualCol(std::string_view line, int64_t col, int64_t tab);
// The same, with the columns walked and whether the walk reached the line's end: then
// cols is the line's length and v its full width, the display column of every later
// column.
struct VisualWalk {
  int64_t v = 0;
  int64_t cols = 0;
  bool toEnd = false;
};
VisualWalk walkVisualCol(std::string_view line, int64_t col, int64_t tab);
// Display width of the whole line. Without tabs it is at most the byte length.
int64_t lineVisualWidth(std::string_view line, int64_t tab);
// Column of a display column: a cell inside a tab or a wide character maps to it; past
// the end maps to the character count.
int64_t visualColToBufCol(std::string_view line, int64_t vcol, int64_t tab);
// The same walks on a buffer line: a long one passes its plain stretches by its column
// marks (buffer::ColumnIndex) instead of byte by byte.
VisualWalk walkVisualCol(const buffer::Line& line, int64_t col, int64_t tab);
int64_t bufColToVisualCol(const buffer::Line& line, int64_t col, int64_t tab);
int64_t lineVisualWidth(const buffer::Line& line, int64_t tab);
int64_t visualColToBufCol(const buffer::Line& line, int64_t vcol, int64_t tab);
// A character start at display column v ≤ vcol, and its byte and column: a walk to vcol
// may start there. The line's start unless the line has column marks.
struct VisualPos {
  size_t byte = 0;
  int64_t col = 0;
  int64_t v = 0;
};
VisualPos seekVisualCol(const buffer::Line& line, int64_t vcol, int64_t tab);
// Characters of one indentation unit at the line's start: 1 for a tab, else the
// leading spaces up to the tab size.
int64_t leadingIndentWidth(std::string_view line, int64_t tab);
// The leading spaces and tabs.
std::string_view leadingWhitespace(std::string_view text);
// Byte offset of the n-th character; the byte length when there are n or fewer; 0 for
// n ≤ 0.
size_t runeByteOffset(std::string_view text, int64_t n);

}  // namespace zuv::ui
