// Code points of a line. Columns count code points; a byte that is not part of valid
// UTF-8 counts as one column and decodes to U+DC80 + (byte − 0x80), which encodes back
// to that same byte, so decoding and re-encoding a line never changes its bytes.
// Renderers show U+FFFD for these code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/buffer/line.h"

namespace zuv::buffer {

// Decodes the code point at byte i (i < s.size()) and sets *len to its byte length.
char32_t DecodeAt(std::string_view s, size_t i, int* len);
// True for the code points that stand for a raw byte.
inline bool IsRawByte(char32_t r) { return r >= 0xDC80 && r <= 0xDCFF; }
// Appends r's bytes: a raw-byte code point as its byte, a valid scalar as UTF-8, any
// other value as U+FFFD.
void AppendRune(std::string& out, char32_t r);
std::string EncodeRune(char32_t r);

int64_t RuneCount(std::string_view s);
// How many ASCII bytes start at byte i, at most `most`.
size_t AsciiRun(std::string_view s, size_t i, size_t most);
// Byte offset of column col; col below 0 counts as 0, past the end as the end.
size_t ByteOffset(std::string_view s, int64_t col);
// Byte offset of column col, found in one walk; none when col is below 0 or past the end.
std::optional<size_t> ByteOffsetWithin(std::string_view s, int64_t col);
// The code points from column from (inclusive) to column to (exclusive), as bytes.
std::string_view RuneSlice(std::string_view s, int64_t from, int64_t to);
// The same for a buffer line: a long line answers from its column marks instead of
// walking from its start.
int64_t RuneCount(const Line& l);
size_t ByteOffset(const Line& l, int64_t col);
std::optional<size_t> ByteOffsetWithin(const Line& l, int64_t col);
// Columns before byte b (at most the size), as RuneCount of the first b bytes.
int64_t ColumnAtByte(const Line& l, size_t b);
std::u32string DecodeRunes(std::string_view s);
std::string EncodeRunes(std::u32string_view runes);

}  // namespace zuv::buffer
