/*
 * Lower-cases, trims and splits UTF-8 text by decoding code points and asking ICU about them, with
 * a short path for ASCII. Trimming and splitting return views into the input, so the caller's text
 * must outlive them.
 */
#include "config/text.h"

#include <unicode/uchar.h>

#include "base/text.h"

namespace zuv::config {

namespace {

// The white space code point starting at s[i] and its length, or 0.
int SpaceLen(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The range from tab to carriage return also covers line feed, vertical tab and form feed.
  if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
  int len = 1;
  int32_t r = base::DecodeRune(s, i, &len);
  return (r >= 0 && u_isUWhiteSpace(r)) ? len : 0;
}

// Length of the white space code point ending at s[end - 1], or 0.
int SpaceLenBefore(std::string_view s, size_t end) {
  // A UTF-8 code point has at most four bytes, so looking further back is pointless.
  for (int len = 1; len <= 4 && static_cast<size_t>(len) <= end; ++len) {
    size_t start = end - static_cast<size_t>(len);
    unsigned char c = static_cast<unsigned char>(s[start]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    // The lengths must agree, so that the space ends exactly at end and not before stray
    // continuation bytes.
    return SpaceLen(s, start) == len ? len : 0;
  }
  return 0;
}

}  // namespace

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      ++i;
      continue;
    }
    int len = 1;
    int32_t r = base::DecodeRune(s, i, &len);
    // A negative rune marks invalid input.
    base::AppendRune(out, r < 0 ? 0xFFFD : u_tolower(r));
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e) {
    int n = SpaceLen(s, b);
    if (!n) break;
    b += static_cast<size_t>(n);
  }
  while (e > b) {
    int n = SpaceLenBefore(s, e);
    if (!n) break;
    e -= static_cast<size_t>(n);
  }
  return s.substr(b, e - b);
}

std::vector<std::string_view> SplitFields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    int n = SpaceLen(s, i);
    if (n) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
      i += static_cast<size_t>(n);
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  // Adds the last field when the text doesn't end in white space.
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

}  // namespace zuv::config
