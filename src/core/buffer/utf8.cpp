#include "core/buffer/utf8.h"

#include "base/text.h"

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
    return 0xDC00 + c;
  }
  return static_cast<char32_t>(r);
}

void AppendRune(std::string& out, char32_t r) {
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

int64_t RuneCount(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size();) {
    int len;
    DecodeAt(s, i, &len);
    i += len;
    ++n;
  }
  return n;
}

size_t ByteOffset(std::string_view s, int64_t col) {
  size_t i = 0;
  for (int64_t c = 0; c < col && i < s.size(); ++c) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // one byte, no decoding: the common case
      ++i;
      continue;
    }
    int len;
    DecodeAt(s, i, &len);
    i += len;
  }
  return i;
}

std::string_view RuneSlice(std::string_view s, int64_t from, int64_t to) {
  size_t a = ByteOffset(s, from);
  if (to <= from) return s.substr(a, 0);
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
  out.reserve(runes.size());
  for (char32_t r : runes) AppendRune(out, r);
  return out;
}

}  // namespace zuv::buffer
