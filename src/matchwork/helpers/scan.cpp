#include "matchwork/helpers/scan.h"

#include <array>
#include <cstring>

#include "matchwork/syntax/unicode.h"

namespace zuv::matchwork::helpers {
namespace {

template <class R>
inline R asciiLower(R r) {
  return r >= 'A' && r <= 'Z' ? r + 0x20 : r;
}
inline unsigned char asciiLowerByte(unsigned char b) { return b >= 'A' && b <= 'Z' ? b + 0x20 : b; }

// Below this many runes a plain loop beats setting up the byte search.
constexpr std::size_t kBlockSearchMin = 32;

template <class R>
int indexOfAny1(std::span<const R> text, R r) {
  if (text.size() < kBlockSearchMin) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == r) return static_cast<int>(i);
    }
    return -1;
  }
  // The rune list as bytes: a hit is only a rune when it is aligned to one.
  unsigned char pat[4];
  std::memcpy(pat, &r, 4);
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t total = text.size() * 4;
  std::size_t from = 0;
  while (from + 4 <= total) {
    const void* hit = memmem(base + from, total - from, pat, 4);
    if (hit == nullptr) return -1;
    const std::size_t off = static_cast<const unsigned char*>(hit) - base;
    if (off % 4 == 0) return static_cast<int>(off / 4);
    from = off + 1;
  }
  return -1;
}

template <class R>
int indexOfAny(std::span<const R> text, std::span<const R> any) {
  switch (any.size()) {
    case 0:
      return -1;
    case 1:
      return indexOfAny1(text, any[0]);
    case 2:
    case 3:
      for (std::size_t i = 0; i < text.size(); ++i) {
        for (R a : any) {
          if (text[i] == a) return static_cast<int>(i);
        }
      }
      return -1;
    default:
      break;
  }
  bool allAscii = true;
  std::array<uint64_t, 2> bits{};
  for (R a : any) {
    const auto v = static_cast<int64_t>(a);
    if (v < 0 || v >= 128) {
      allAscii = false;
      break;
    }
    bits[v >> 6] |= uint64_t{1} << (v & 63);
  }
  if (allAscii) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<int64_t>(text[i]);
      if (c >= 0 && c < 128 && (bits[c >> 6] >> (c & 63) & 1)) return static_cast<int>(i);
    }
    return -1;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (R a : any) {
      if (text[i] == a) return static_cast<int>(i);
    }
  }
  return -1;
}

template <class R>
int indexOf(std::span<const R> text, std::span<const R> needle) {
  if (needle.empty()) return 0;
  if (text.size() < needle.size()) return -1;
  const std::size_t last = text.size() - needle.size();
  std::size_t i = 0;
  while (i <= last) {
    const int hit = indexOfAny1(text.subspan(i, last - i + 1), needle[0]);
    if (hit < 0) return -1;
    const std::size_t p = i + static_cast<std::size_t>(hit);
    if (std::memcmp(text.data() + p, needle.data(), needle.size() * sizeof(int32_t)) == 0) {
      return static_cast<int>(p);
    }
    i = p + 1;
  }
  return -1;
}

template <class R>
bool startsWithIgnoreCase(std::span<const R> text, std::span<const R> lowerPrefix);

template <class R>
int indexOfIgnoreCase(std::span<const R> text, std::span<const R> lowerNeedle) {
  if (lowerNeedle.empty() || text.size() < lowerNeedle.size()) return lowerNeedle.empty() ? 0 : -1;
  const std::size_t last = text.size() - lowerNeedle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (startsWithIgnoreCase(text.subspan(i), lowerNeedle)) return static_cast<int>(i);
  }
  return -1;
}

template <class R>
int indexOfIgnoreCaseAscii(std::span<const R> text, std::span<const R> needle) {
  if (needle.empty()) return 0;
  if (text.size() < needle.size()) return -1;
  const R f = asciiLower(needle[0]);
  const std::size_t last = text.size() - needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (asciiLower(text[i]) != f) continue;
    std::size_t k = 1;
    while (k < needle.size() && asciiLower(text[i + k]) == asciiLower(needle[k])) ++k;
    if (k == needle.size()) return static_cast<int>(i);
  }
  return -1;
}

template <class R>
bool startsWithIgnoreCase(std::span<const R> text, std::span<const R> lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t k = 0; k < lowerPrefix.size(); ++k) {
    const R t = text[k];
    if (t != lowerPrefix[k] &&
        static_cast<R>(syntax::SimpleLower(static_cast<int32_t>(t))) != lowerPrefix[k]) {
      return false;
    }
  }
  return true;
}

}  // namespace

int IndexOfAny1(Runes text, int32_t r) { return indexOfAny1(text, r); }
int IndexOfAny1(Runes32 text, char32_t r) { return indexOfAny1(text, r); }
int IndexOfAny(Runes text, Runes any) { return indexOfAny(text, any); }
int IndexOfAny(Runes32 text, Runes32 any) { return indexOfAny(text, any); }
int IndexOf(Runes text, Runes needle) { return indexOf(text, needle); }
int IndexOf(Runes32 text, Runes32 needle) { return indexOf(text, needle); }
int IndexOfIgnoreCase(Runes text, Runes lowerNeedle) { return indexOfIgnoreCase(text, lowerNeedle); }
int IndexOfIgnoreCase(Runes32 text, Runes32 lowerNeedle) { return indexOfIgnoreCase(text, lowerNeedle); }
int IndexOfIgnoreCaseAscii(Runes text, Runes needle) { return indexOfIgnoreCaseAscii(text, needle); }
int IndexOfIgnoreCaseAscii(Runes32 text, Runes32 needle) { return indexOfIgnoreCaseAscii(text, needle); }
bool StartsWithIgnoreCase(Runes text, Runes lowerPrefix) { return startsWithIgnoreCase(text, lowerPrefix); }
bool StartsWithIgnoreCase(Runes32 text, Runes32 lowerPrefix) {
  return startsWithIgnoreCase(text, lowerPrefix);
}

int IndexStringIgnoreCaseASCII(std::string_view s, std::string_view needle) {
  if (needle.empty()) return 0;
  if (s.size() < needle.size()) return -1;
  const auto lo = asciiLowerByte(static_cast<unsigned char>(needle[0]));
  const auto up = static_cast<unsigned char>(lo >= 'a' && lo <= 'z' ? lo - 0x20 : lo);
  const std::size_t last = s.size() - needle.size();
  const auto* data = reinterpret_cast<const unsigned char*>(s.data());
  // Next known positions of either case form of the first byte; last + 1 = none.
  auto find = [&](unsigned char b, std::size_t from) -> std::size_t {
    if (from > last) return last + 1;
    const void* hit = std::memchr(data + from, b, last + 1 - from);
    return hit == nullptr ? last + 1 : static_cast<const unsigned char*>(hit) - data;
  };
  std::size_t nextLo = 0, nextUp = 0;
  bool haveLo = false, haveUp = false;
  std::size_t i = 0;
  while (i <= last) {
    std::size_t c;
    if (data[i] == lo || data[i] == up) {
      c = i;
    } else if (i + 1 <= last && (data[i + 1] == lo || data[i + 1] == up)) {
      c = i + 1;
    } else {
      if (!haveLo || nextLo < i + 1) {
        nextLo = find(lo, i + 1);
        haveLo = true;
      }
      if (up != lo && (!haveUp || nextUp < i + 1)) {
        nextUp = find(up, i + 1);
        haveUp = true;
      }
      c = up != lo && nextUp < nextLo ? nextUp : nextLo;
    }
    if (c > last) return -1;
    std::size_t k = 1;
    while (k < needle.size() &&
           asciiLowerByte(data[c + k]) == asciiLowerByte(static_cast<unsigned char>(needle[k]))) {
      ++k;
    }
    if (k == needle.size()) return static_cast<int>(c);
    i = c + 1;
  }
  return -1;
}

}  // namespace zuv::matchwork::helpers
