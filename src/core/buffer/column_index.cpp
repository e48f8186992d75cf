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

// The leading Plain marks from mark `from` on, all before it being Plain.
size_t plainFrom(const std::vector<ColumnMark>& marks, size_t from) {
  while (from < marks.size() && marks[from].Plain) ++from;
  return from;
}

}  // namespace

ColumnIndex ColumnIndex::Build(std::string_view s) {
  ColumnIndex ix;
  ix.Marks.reserve(s.size() / kColumnStride + 1);
  ix.Cols = walkToEnd(s, {}, ix.Marks);
  ix.PlainMarks = plainFrom(ix.Marks, 0);
  return ix;
}

ColumnIndex ColumnIndex::Edited(const ColumnIndex& old, std::string_view now, size_t at, size_t removed,
                                size_t inserted) {
  ColumnIndex ix = old;
  ix.Apply(now, at, removed, inserted);
  return ix;
}

void ColumnIndex::Apply(std::string_view now, size_t at, size_t removed, size_t inserted) {
  const auto byteBelow = [](const ColumnMark& m, size_t b) { return m.Byte < b; };
  // Decoding a character reads at most three bytes past its start, so the columns of
  // the marks at least three bytes before the edit are unchanged: the walk starts at
  // the last mark before those.
  size_t k = 0;
  if (at >= 3)
    k = static_cast<size_t>(std::lower_bound(Marks.begin() + 1, Marks.end(), at - 2, byteBelow) -
                            Marks.begin()) -
        1;
  // The first old mark past the removed bytes: the bytes from there on are unchanged,
  // so once the walk lands on its new place, every later mark holds with the column
  // shifted by the same amount. The walk may step over such a place (the edit joined
  // stray bytes into one character); the next one is tried then.
  size_t j = static_cast<size_t>(std::lower_bound(Marks.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                                                  Marks.end(), at + removed, byteBelow) -
                                 Marks.begin());
  auto shifted = [&](size_t i) { return Marks[i].Byte - removed + inserted; };
  std::vector<ColumnMark> walked;
  ColumnMark m{Marks[k].Byte, Marks[k].Col, false};
  for (;;) {
    while (j < Marks.size() && shifted(j) < m.Byte) ++j;
    if (j < Marks.size() && shifted(j) == m.Byte) {
      const int64_t delta = m.Col - Marks[j].Col;
      for (size_t i = j; i < Marks.size(); ++i) {
        Marks[i].Byte = shifted(i);
        Marks[i].Col += delta;
      }
      Cols += delta;
      break;
    }
    size_t stop = std::min(now.size(), m.Byte + kColumnStride);
    if (j < Marks.size()) stop = std::min(stop, shifted(j));
    const ColumnMark end = walkChunk(now, m, stop);
    m.Plain = end.Plain;
    walked.push_back(m);
    if (end.Byte >= now.size()) {
      j = Marks.size();
      Cols = end.Col;
      break;
    }
    m = {end.Byte, end.Col, false};
  }
  // Marks [k, j) give way to the walked ones.
  const auto from = Marks.begin() + static_cast<std::ptrdiff_t>(k);
  const size_t keep = std::min(walked.size(), j - k);
  std::copy(walked.begin(), walked.begin() + static_cast<std::ptrdiff_t>(keep), from);
  if (walked.size() > keep)
    Marks.insert(from + static_cast<std::ptrdiff_t>(keep), walked.begin() + static_cast<std::ptrdiff_t>(keep),
                 walked.end());
  else
    Marks.erase(from + static_cast<std::ptrdiff_t>(keep), Marks.begin() + static_cast<std::ptrdiff_t>(j));
  if (PlainMarks >= k) PlainMarks = plainFrom(Marks, k);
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
