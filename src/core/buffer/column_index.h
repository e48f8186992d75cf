// Marks along a long line: the column at a character start every few kilobytes, so a
// column's byte is found by walking from the nearest mark instead of from the line's
// start. An edit derives the new line's marks from the old ones, walking only around
// the changed bytes: a key on a line of many megabytes then costs what the change does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zuv::buffer {

// Lines shorter than this are walked from their start: it is quicker than any index.
inline constexpr size_t kIndexedLineBytes = size_t(64) << 10;
// Bytes between marks, about.
inline constexpr size_t kColumnStride = 4096;

struct ColumnMark {
  size_t Byte = 0;  // a character start
  int64_t Col = 0;  // the column there
  // The bytes from here to the next mark (or the end) are all below 0x80 and hold no
  // tab: a column there is one byte and one cell.
  bool Plain = false;
};

struct ColumnIndex {
  std::vector<ColumnMark> Marks;  // Marks[0] is {0, 0}
  int64_t Cols = 0;               // the line's length in columns
  // Marks [0, PlainMarks) are Plain: up to the mark after them a column is a cell, so
  // a display column there is found without walking the marks.
  size_t PlainMarks = 0;

  static ColumnIndex Build(std::string_view s);
  // The marks of `now`, which is the old line with `removed` bytes at `at` replaced by
  // `inserted` bytes.
  static ColumnIndex Edited(const ColumnIndex& old, std::string_view now, size_t at, size_t removed,
                            size_t inserted);
  // The same, changing these marks: the marks before the edit stay, those after it
  // shift, so a key at the end of a line costs no walk of the marks.
  void Apply(std::string_view now, size_t at, size_t removed, size_t inserted);

  // The last mark at or before column col (col ≥ 0).
  const ColumnMark& AtCol(int64_t col) const;
  // The last mark at or before byte b.
  const ColumnMark& AtByte(size_t b) const;
  // Byte offset of column col of s, the line these marks describe; none when col is
  // below 0 or past the end.
  std::optional<size_t> ByteOf(std::string_view s, int64_t col) const;
  // Columns before byte b of s (b at most the size; a byte inside a character counts
  // that character).
  int64_t ColOf(std::string_view s, size_t b) const;
};

}  // namespace zuv::buffer
