/*
 * Converts text between forms byte by byte: UTF-8 to code points and back, quoted literals,
 * durations, URL query escapes and base64, with ASCII-only helpers for case and spaces. DecodeRune
 * is the shared judge of UTF-8: quoting, validation and repair walk a string by the length it
 * reports and take a negative result as one bad byte. Nothing is remembered between calls. The two
 * decoders and the NUL check report bad input through a returned error that names the place or
 * quotes the text.
 */
#include "base/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zuv::base {

// Returns the code point at i, or -1 with *len left at 1, so a caller that advances by *len moves
// on and tries again one byte later. E2 82 AC, for example, keeps the low four bits of E2 (2),
// then shifts in 0x02 and 0x2C, giving 0x20AC and *len 3.
int32_t DecodeRune(std::string_view s, size_t i, int* len) {
  *len = 1;
  if (i >= s.size()) return -1;
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return c;
  int n;
  int32_t r;
  int32_t min;
  // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF are continuation bytes, so
  // none of them may lead a sequence.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, r = c & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (i + n > s.size()) return -1;
  for (int k = 1; k < n; k++) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return -1;
    r = (r << 6) | (cc & 0x3F);
  }
  // A valid lead byte and continuations do not settle it: E0 80 80 gives 0, below its minimum of
  // 0x800; F4 90 80 80 gives 0x110000, past the last code point; ED A0 80 gives the surrogate
  // 0xD800.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return -1;
  *len = n;
  return r;
}

void AppendRune(std::string& out, int32_t r) {
  // Values UTF-8 cannot carry, DecodeRune's -1 among them, become U+FFFD, so what is appended is
  // well formed for any r.
  if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Printable as the quoting verb sees it: letters, marks, numbers, punctuation, symbols
// and the ASCII space. A conservative approximation without a Unicode table: C1
// controls, format characters in common ranges, separators, surrogates, private use
// and non-characters are escaped.
static bool Printable(int32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r <= 0xA0) return false;
  if (r == 0xAD) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;
  if (r >= 0x2028 && r <= 0x202F) return false;
  if (r >= 0x205F && r <= 0x206F) return false;
  if (r == 0x3000 || r == 0xFEFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  if (r >= 0xFFF0 && r <= 0xFFFB) return false;
  // Matches the last two code points of each plane: 0x1FFFE and 0x1FFFF both leave 0xFFFE under
  // this mask.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0xF0000) return false;
  if (r >= 0xE0000 && r <= 0xE0FFF) return false;
  return true;
}

std::string Quote(std::string_view s) { return QuoteKeeping(s, Printable); }

// keep is asked only about decoded characters that have no short escape; quotes, backslashes, the
// named controls and invalid bytes are escaped whatever it would say.
std::string QuoteKeeping(std::string_view s, bool (*keep)(int32_t r)) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    int len;
    int32_t r = DecodeRune(s, i, &len);
    if (r < 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (keep(r)) {
          out.append(s.substr(i, len));
        } else if (r < 0x80) {
          out += fmt::format("\\x{:02x}", r);
        } else if (r < 0x10000) {
          out += fmt::format("\\u{:04x}", r);
        } else {
          out += fmt::format("\\U{:08x}", r);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

// Formats v (units of 10^-prec) as "int[.frac]" with trailing zeros trimmed.
static std::string Fixed(uint64_t v, int prec) {
  uint64_t scale = 1;
  for (int i = 0; i < prec; i++) scale *= 10;
  std::string out = std::to_string(v / scale);
  uint64_t frac = v % scale;
  if (frac) {
    // Padding to prec digits comes before the trimming because leading zeros carry place value:
    // 1050 with prec 3 splits into 1 and 50, which becomes "050" and then "1.05".
    std::string f = fmt::format("{:0{}}", frac, prec);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  std::string sign;
  uint64_t u;
  if (ns < 0) {
    sign = "-";
    // Negating the smallest int64 directly would overflow, so one is added first and given back in
    // unsigned arithmetic: -5 becomes 4, then 5.
    u = static_cast<uint64_t>(-(ns + 1)) + 1;
  } else {
    u = static_cast<uint64_t>(ns);
  }
  if (u == 0) return "0s";
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + Fixed(u, 3) + "µs";
  if (u < 1000000000) return sign + Fixed(u, 6) + "ms";
  // From one second up, minutes are split off and the rest keeps its fraction: 90500000000 ns is
  // one minute and 30500000000 ns, printed as 1m30.5s. Once there are hours the minutes are
  // printed even when zero, so 3600 seconds give 1h0m0s.
  uint64_t sec_ns = u % 60000000000ULL;
  uint64_t mins = u / 60000000000ULL;
  std::string out = sign;
  if (mins >= 60) {
    out += std::to_string(mins / 60) + "h";
    out += std::to_string(mins % 60) + "m";
  } else if (mins > 0) {
    out += std::to_string(mins) + "m";
  }
  out += Fixed(sec_ns, 9) + "s";
  return out;
}

namespace {

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// The returned views point into s and are valid only as long as its storage. Leading, trailing and
// repeated spaces produce no empty fields.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && asciiSpace(s[i])) i++;
    size_t start = i;
    while (i < s.size() && !asciiSpace(s[i])) i++;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view TrimASCIISpace(std::string_view s) {
  while (!s.empty() && asciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && asciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Only A to Z are folded; other bytes must match exactly, so the UTF-8 forms of É and é differ.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // Escaping works on bytes, so é becomes %C3%A9. A literal plus becomes %2B, which keeps it
    // apart from the plus written for a space.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] != '%') {
      out += s[i];
    } else {
      // Both digits must lie inside s: for "%4", i + 2 is 2 and not below the size of 2, so the
      // escape is refused without reading past the end.
      const bool room = i + 2 < s.size();
      const int hi = room ? hex(s[i + 1]) : -1, lo = room ? hex(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) return Errorf("invalid URL escape {}", Quote(s.substr(i, std::min<size_t>(3, s.size() - i))));
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two digits; the loop's own step passes the percent sign.
      i += 2;
    }
  }
  return out;
}

size_t CountByte(std::string_view s, char c) {
  // Blocks of 255 bytes keep a byte-wide count from overflowing, so the compiler can
  // compare and add a vector of bytes at a time.
  size_t total = 0;
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    const size_t n = std::min<size_t>(left, 255);
    uint8_t k = 0;
    for (size_t i = 0; i < n; ++i) k = static_cast<uint8_t>(k + (p[i] == c));
    total += k;
    p += n;
    left -= n;
  }
  return total;
}

Error JSONNulError(std::string_view text) {
  size_t at = text.find('\0');
  if (at == std::string_view::npos) return {};
  std::string_view before = text.substr(0, at);
  size_t line = CountByte(before, '\n') + 1;
  size_t nl = before.rfind('\n');
  size_t column = nl == std::string_view::npos ? at + 1 : at - nl;
  return Errorf("parse error at line {}, column {}: a NUL byte is not valid JSON", line, column);
}

std::string CutText(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  // s[end] is the first byte dropped. While it is a continuation byte the cut would split a
  // character, so end backs up to the lead byte: "aé" cut at 2 becomes "a…". The ellipsis comes on
  // top of max.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end)) + "…";
}

bool IsValidUTF8(std::string_view s) {
  constexpr uint64_t kTopBits = 0x8080808080808080ull;
  for (size_t i = 0; i < s.size();) {
    // Text is mostly ASCII: 32 bytes at a time, then eight, while none has its top bit.
    if (s.size() - i >= 32) {
      uint64_t w[4];
      // Copying allows a load from any alignment, and since only the top bits are tested, byte
      // order does not matter.
      std::memcpy(w, s.data() + i, sizeof w);
      if (((w[0] | w[1] | w[2] | w[3]) & kTopBits) == 0) {
        i += sizeof w;
        continue;
      }
    }
    uint64_t word;
    if (s.size() - i >= sizeof word) {
      std::memcpy(&word, s.data() + i, sizeof word);
      if ((word & kTopBits) == 0) {
        i += sizeof word;
        continue;
      }
    }
    // Reached when a block holds a non-ASCII byte or fewer than eight bytes remain. One character
    // is handled, then the block tests get another try.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    int len = 1;
    if (base::DecodeRune(s, i, &len) < 0) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += s[i++];
      continue;
    }
    int len = 1;
    // A failed decode reports length 1, so each bad byte gets its own U+FFFD: a cut-off E2 82
    // yields two. The result can therefore outgrow the reserved size.
    int32_t r = base::DecodeRune(s, i, &len);
    if (r < 0)
      base::AppendRune(out, 0xFFFD);
    else
      out.append(s.substr(i, static_cast<size_t>(len)));
    i += static_cast<size_t>(len);
  }
  return out;
}

namespace {
// The position of a character is its six-bit value; b64Value is the inverse, so the two must stay
// in step.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int b64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
Error corrupt(size_t at) { return Errorf("illegal base64 data at input byte {}", at); }
}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(data[k]); };
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form 24 bits, read as four six-bit indexes from the top: "abc" is 0x616263,
    // giving 24, 22, 9 and 35, or "YWJj".
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kB64[(v >> s) & 0x3F];
  }
  size_t rest = data.size() - i;
  // One leftover byte needs two characters and "==", two need three and "=": "a" becomes "YQ==".
  if (rest > 0) {
    uint32_t v = byte(i) << 16;
    if (rest == 2) v |= byte(i + 1) << 8;
    out += kB64[(v >> 18) & 0x3F];
    out += kB64[(v >> 12) & 0x3F];
    out += rest == 2 ? kB64[(v >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

// Quantum by quantum, line breaks skipped, offsets of errors counted in the input.
Result<std::string> Base64Decode(std::string_view src, bool padded) {
  std::string out;
  size_t si = 0;
  while (si < src.size()) {
    // Slots left unfilled stay 0 so that val can be built the same way for a short quantum; dlen
    // says how many characters were real.
    int dbuf[4] = {0, 0, 0, 0};
    size_t dlen = 4;
    bool end = false;
    for (size_t j = 0; j < 4; ++j) {
      if (si == src.size()) {
        // With j at 0 the input ended in line breaks after a complete quantum, which is a normal
        // end.
        if (j == 0) return out;
        // A single character carries only six bits, less than a byte, so it is an error even
        // without padding. The offset reported is si less the j characters gathered.
        if (j == 1 || padded) return corrupt(si - j);
        dlen = j;
        end = true;
        break;
      }
      unsigned char in = static_cast<unsigned char>(src[si++]);
      int v = b64Value(in);
      if (v >= 0) {
        dbuf[j] = v;
        continue;
      }
      if (in == '\n' || in == '\r') {
        --j;  // NOLINT: restarts this slot; j never underflows past the loop's ++
        continue;
      }
      // si has already moved past this character, so si - 1 is its own offset.
      if (!padded || in != '=') return corrupt(si - 1);
      // Padding can stand only for the third or fourth character, since two are needed to make one
      // byte.
      if (j < 2) return corrupt(si - 1);
      // Padding in the third place needs a second "=", possibly after line breaks.
      if (j == 2) {
        while (si < src.size() && (src[si] == '\n' || src[si] == '\r')) ++si;
        if (si == src.size()) return corrupt(src.size());
        if (src[si] != '=') return corrupt(si - 1);
        ++si;
      }
      while (si < src.size() && (src[si] == '\n' || src[si] == '\r')) ++si;
      // Padding ends the data: anything but line breaks after it is refused.
      if (si < src.size()) return corrupt(si);
      dlen = j;
      end = true;
      break;
    }
    uint32_t val = (dbuf[0] << 18) | (dbuf[1] << 12) | (dbuf[2] << 6) | dbuf[3];
    // A quantum of n characters gives n - 1 bytes: "YQ==" stops with dlen 2 and yields just "a".
    if (dlen >= 2) out += static_cast<char>((val >> 16) & 0xFF);
    if (dlen >= 3) out += static_cast<char>((val >> 8) & 0xFF);
    if (dlen >= 4) out += static_cast<char>(val & 0xFF);
    if (end) break;
  }
  return out;
}

}  // namespace zuv::base
