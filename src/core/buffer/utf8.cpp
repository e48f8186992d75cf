/*
 * Converts between columns and byte offsets, and between bytes and code points, for UTF-8 text
 * that may hold invalid bytes. One walk serves the string forms: it skips plain ASCII in bulk and
 * decodes the rest a code point at a time. The Line forms ask the line's column index when it has
 * one and otherwise fall back to that walk.
 */
#include "core/buffer/utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/text.h"
#include "core/buffer/column_index.h"

namespace zuv::buffer {

char32_t DecodeAt(std::string_view s, size_t i, int* len) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  int32_t r = base::DecodeRune(s, i, len);
  if (r < 0) {
    *len = 1;
    // Only bytes from 0x80 up get here, so the result lies within U+DC80..U+DCFF: byte 0xE9 gives
    // U+DCE9.
    return 0xDC00 + c;
  }
  return static_cast<char32_t>(r);
}

void AppendRune(std::string& out, char32_t r) {
  // Must come before the surrogate test, whose range includes these code points and would turn
  // them into U+FFFD.
  if (IsRawByte(r)) {
    out.push_back(static_cast<char>(r - 0xDC00));
    return;
  }
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  base::AppendRune(out, static_cast<int32_t>(r));
}

std::string EncodeRune(char32_t r) {
  std::string s;
  AppendRune(s, r);
  return s;
}

// Eight bytes are tested at once: a typed key finds its column twice per key on the line
// it types into, which is mostly plain and grows with every key.
size_t AsciiRun(std::string_view s, size_t i, size_t most) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t n = 0;
  while (n + 8 <= most && i + n + 8 <= s.size()) {
    uint64_t w;
    std::memcpy(&w, s.data() + i + n, 8);
    if ((w & kHigh) != 0) break;
    n += 8;
  }
  while (n < most && i + n < s.size() && static_cast<unsigned char>(s[i + n]) < 0x80) ++n;
  return n;
}

namespace {

struct columnWalk {
  size_t bytes = 0;
  int64_t runes = 0;
};

// Walks at most col code points from the start.
columnWalk walkColumns(std::string_view s, int64_t col) {
  columnWalk w;
  while (w.runes < col && w.bytes < s.size()) {
    const size_t plain = AsciiRun(s, w.bytes, static_cast<size_t>(col - w.runes));
    w.bytes += plain;
    w.runes += static_cast<int64_t>(plain);
    // DecodeAt needs a byte to read, and one more step would overshoot col.
    if (w.runes == col || w.bytes == s.size()) break;
    int len;
    DecodeAt(s, w.bytes, &len);
    w.bytes += static_cast<size_t>(len);
    ++w.runes;
  }
  return w;
}

}  // namespace

int64_t RuneCount(std::string_view s) { return walkColumns(s, std::numeric_limits<int64_t>::max()).runes; }

size_t ByteOffset(std::string_view s, int64_t col) { return walkColumns(s, col).bytes; }

std::optional<size_t> ByteOffsetWithin(std::string_view s, int64_t col) {
  if (col < 0) return std::nullopt;
  const columnWalk w = walkColumns(s, col);
  // Reaching col exactly counts, so the column just past the last code point gives the size.
  if (w.runes < col) return std::nullopt;
  return w.bytes;
}

int64_t RuneCount(const Line& l) {
  if (const ColumnIndex* ix = l.Columns()) return ix->Cols;
  return RuneCount(l.view());
}

size_t ByteOffset(const Line& l, int64_t col) {
  const ColumnIndex* ix = l.Columns();
  if (!ix) return ByteOffset(l.view(), col);
  // The index's answer is dereferenced unchecked below, so only columns 1 to Cols - 1 may reach
  // it.
  if (col <= 0) return 0;
  if (col >= ix->Cols) return l.size();
  return *ix->ByteOf(l.view(), col);
}

std::optional<size_t> ByteOffsetWithin(const Line& l, int64_t col) {
  if (const ColumnIndex* ix = l.Columns()) return ix->ByteOf(l.view(), col);
  return ByteOffsetWithin(l.view(), col);
}

int64_t ColumnAtByte(const Line& l, size_t b) {
  if (const ColumnIndex* ix = l.Columns()) return ix->ColOf(l.view(), b);
  const std::string_view s = l.view();
  return RuneCount(s.substr(0, std::min(b, s.size())));
}

std::string_view RuneSlice(std::string_view s, int64_t from, int64_t to) {
  size_t a = ByteOffset(s, from);
  if (to <= from) return s.substr(a, 0);
  // The second walk starts at a, so it needs a length; a negative from counts as 0, so -2 to 3
  // takes three columns, not five.
  size_t b = a + ByteOffset(s.substr(a), to - (from < 0 ? 0 : from));
  return s.substr(a, b - a);
}

std::u32string DecodeRunes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int len;
    out.push_back(DecodeAt(s, i, &len));
    i += len;
  }
  return out;
}

std::string EncodeRunes(std::u32string_view runes) {
  std::string out;
  // A lower bound: each code point appends at least one byte.
  out.reserve(runes.size());
  for (char32_t r : runes) AppendRune(out, r);
  return out;
}

}  // namespace zuv::buffer
