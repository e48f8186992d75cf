#include "core/buffer/column_index.h"

#include <algorithm>
#include <cstring>

#include "core/buffer/utf8.h"

namespace zuv::buffer {

namespace {

// Walks s from mark m to the first character start at or after byte stop, setting
// m.Plain for the bytes walked; returns the position reached.
ColumnMark walkChunk(std::string_view s, ColumnMark m, size_t stop) {
  ColumnMark at = m;
  bool plain = true;
  while (at.Byte < stop) {
    const size_t n = AsciiRun(s, at.Byte, stop - at.Byte);
    if (plain && n > 0 && std::memchr(s.data() + at.Byte, '\t', n)) plain = false;
    at.Byte += n;
    at.Col += static_cast<int64_t>(n);
    if (at.Byte >= stop) break;
    int len;
    DecodeAt(s, at.Byte, &len);
    at.Byte += static_cast<size_t>(len);
    ++at.Col;
    plain = false;
  }
  at.Plain = plain;
  return at;
}

// Appends chunks from mark m to the end of s; returns the line's columns.
int64_t walkToEnd(std::string_view s, ColumnMark m, std::vector<ColumnMark>& out) {
  for (;;) {
    const ColumnMark end = walkChunk(s, m, std::min(s.size(), m.Byte + kColumnStride));
    m.Plain = end.Plain;
    out.push_back(m);
    if (end.Byte >= s.size()) return end.Col;
    m = {end.Byte, end.Col, false};
  }
}

}  // namespace

ColumnIndex ColumnIndex::Build(std::string_view s) {
  ColumnIndex ix;
  ix.Marks.reserve(s.size() / kColumnStride + 1);
  ix.Cols = walkToEnd(s, {}, ix.Marks);
  return ix;
}

ColumnIndex ColumnIndex::Edited(const ColumnIndex& old, std::string_view now, size_t at, size_t removed,
                                size_t inserted) {
  ColumnIndex ix;
  // Decoding a character reads at most three bytes past its start, so the columns of
  // the marks at least three bytes before the edit are unchanged.
  size_t k = 0;
  while (k + 1 < old.Marks.size() && old.Marks[k + 1].Byte + 3 <= at) ++k;
  ix.Marks.reserve(old.Marks.size() + inserted / kColumnStride + 2);
  ix.Marks.assign(old.Marks.begin(), old.Marks.begin() + static_cast<std::ptrdiff_t>(k));
  // The first old mark past the removed bytes: the bytes from there on are unchanged,
  // so once the walk lands on its new place, every later mark holds with the column
  // shifted by the same amount. The walk may step over such a place (the edit joined
  // stray bytes into one character); the next one is tried then.
  size_t j = k + 1;
  while (j < old.Marks.size() && old.Marks[j].Byte < at + removed) ++j;
  auto shifted = [&](size_t i) { return old.Marks[i].Byte - removed + inserted; };
  ColumnMark m{old.Marks[k].Byte, old.Marks[k].Col, false};
  for (;;) {
    while (j < old.Marks.size() && shifted(j) < m.Byte) ++j;
    if (j < old.Marks.size() && shifted(j) == m.Byte) {
      const int64_t delta = m.Col - old.Marks[j].Col;
      for (size_t i = j; i < old.Marks.size(); ++i)
        ix.Marks.push_back({shifted(i), old.Marks[i].Col + delta, old.Marks[i].Plain});
      ix.Cols = old.Cols + delta;
      return ix;
    }
    size_t stop = std::min(now.size(), m.Byte + kColumnStride);
    if (j < old.Marks.size()) stop = std::min(stop, shifted(j));
    const ColumnMark end = walkChunk(now, m, stop);
    m.Plain = end.Plain;
    ix.Marks.push_back(m);
    if (end.Byte >= now.size()) {
      ix.Cols = end.Col;
      return ix;
    }
    m = {end.Byte, end.Col, false};
  }
}

const ColumnMark& ColumnIndex::AtCol(int64_t col) const {
  auto it = std::upper_bound(Marks.begin(), Marks.end(), col, [](int64_t c, const ColumnMark& m) { return c < m.Col; });
  return *(it == Marks.begin() ? it : it - 1);
}

const ColumnMark& ColumnIndex::AtByte(size_t b) const {
  auto it = std::upper_bound(Marks.begin(), Marks.end(), b, [](size_t x, const ColumnMark& m) { return x < m.Byte; });
  return *(it == Marks.begin() ? it : it - 1);
}

std::optional<size_t> ColumnIndex::ByteOf(std::string_view s, int64_t col) const {
  if (col < 0 || col > Cols) return std::nullopt;
  const ColumnMark& m = AtCol(col);
  return m.Byte + ByteOffset(s.substr(m.Byte), col - m.Col);
}

int64_t ColumnIndex::ColOf(std::string_view s, size_t b) const {
  b = std::min(b, s.size());
  const ColumnMark& m = AtByte(b);
  return m.Col + RuneCount(s.substr(m.Byte, b - m.Byte));
}

}  // namespace zuv::buffer
