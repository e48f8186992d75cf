/*
 * Finds the first place where a rune, one of a set of runes, or a whole needle occurs. The public
 * overloads for both rune types forward to one template each, so the two cannot drift apart. Exact
 * searches rest on indexOfOneOf3: it finds candidates for the needle's first rune, and indexOf
 * then compares the rest. The searches that ignore case test each start in turn, except the byte
 * version, which jumps between candidates with memchr.
 */
#include "matchwork/helpers/scan.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "matchwork/syntax/unicode.h"

namespace zuv::matchwork::helpers {
namespace {

// Folds A-Z only; a rune such as U+00C9 comes back unchanged.
template <class R>
inline R asciiLower(R r) {
  return r >= 'A' && r <= 'Z' ? r + 0x20 : r;
}
inline unsigned char asciiLowerByte(unsigned char b) { return b >= 'A' && b <= 'Z' ? b + 0x20 : b; }

// The first index holding one of up to three runes (repeat one to ask for fewer). Runes
// are 4 bytes: with SSE2, the x86-64 baseline, four are compared at once, sixteen per
// round until one round hits. A byte search would also find runes' bytes across rune
// boundaries.
template <class R>
int indexOfOneOf3(std::span<const R> text, R a, R b, R c) {
  // The vector loads step by 4 bytes per rune and compare 32-bit lanes, so another rune size would
  // give wrong indexes.
  static_assert(sizeof(R) == 4);
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const auto* p = reinterpret_cast<const char*>(text.data());
  const __m128i va = _mm_set1_epi32(static_cast<int>(a)), vb = _mm_set1_epi32(static_cast<int>(b)),
                vc = _mm_set1_epi32(static_cast<int>(c));
  // Yields a lane of all ones for each of the four runes from `at` that equals a, b or c. The load
  // is unaligned because a span may start at any rune.
  auto hits = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at * 4));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(v, va), _mm_cmpeq_epi32(v, vb)), _mm_cmpeq_epi32(v, vc));
  };
  // A hit only ends this loop and leaves i at the start of the block; the loop below goes over the
  // same sixteen runes again to find which one it was.
  for (; i + 16 <= n; i += 16) {
    const __m128i any = _mm_or_si128(_mm_or_si128(hits(i), hits(i + 4)), _mm_or_si128(hits(i + 8), hits(i + 12)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 4 <= n; i += 4) {
    const int m = _mm_movemask_epi8(hits(i));
    // The mask has one bit per byte, thus four per rune. A first hit in lane 2 gives 0x0F00, whose
    // lowest set bit is 8, and 8 / 4 = 2.
    if (m != 0) return static_cast<int>(i) + __builtin_ctz(static_cast<unsigned>(m)) / 4;
  }
#endif
  // Takes the last zero to three runes, or the whole text where SSE2 is absent.
  for (; i < n; ++i) {
    if (text[i] == a || text[i] == b || text[i] == c) return static_cast<int>(i);
  }
  return -1;
}

template <class R>
int indexOfAny1(std::span<const R> text, R r) {
  return indexOfOneOf3(text, r, r, r);
}

template <class R>
int indexOfAny(std::span<const R> text, std::span<const R> any) {
  switch (any.size()) {
    case 0:
      return -1;
    case 1:
      return indexOfAny1(text, any[0]);
    case 2:
      return indexOfOneOf3(text, any[0], any[1], any[1]);
    case 3:
      return indexOfOneOf3(text, any[0], any[1], any[2]);
    default:
      break;
  }
  // Four or more runes that are all ASCII go into a 128-bit map, so each text rune costs one
  // lookup however long the list is. 'a' is 97, which lands in word 1, bit 33.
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
      // The range test must come first: a larger rune would index past the two words.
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
  // The last start that leaves room for the whole needle. Candidates are sought only up to it, so
  // the memcmp below stays inside the text: with 7 runes and a needle of 3, last is 4 and the
  // compare ends at rune 6.
  const std::size_t last = text.size() - needle.size();
  std::size_t i = 0;
  while (i <= last) {
    const int hit = indexOfAny1(text.subspan(i, last - i + 1), needle[0]);
    if (hit < 0) return -1;
    const std::size_t p = i + static_cast<std::size_t>(hit);
    if (std::memcmp(text.data() + p, needle.data(), needle.size() * sizeof(int32_t)) == 0) {
      return static_cast<int>(p);
    }
    // Moves on by one rune, not by the needle's length, since matches may overlap a failed
    // candidate: "abab" in "aababab" fails at 0 and is found at 1.
    i = p + 1;
  }
  return -1;
}

// Must be declared before indexOfIgnoreCase: its span arguments would not lead name lookup to this
// namespace when the template is instantiated.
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

// Folds the needle as well, so unlike indexOfIgnoreCase it takes a needle in either case.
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

// Only the text is lowered, so the prefix must already be lower case. The equality test comes
// first and spares the mapping for runes that match as they are. Mapping is rune by rune, so
// lengths never change.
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
  // For a first byte that is not a letter, up equals lo, and the second memchr below is skipped.
  const auto up = static_cast<unsigned char>(lo >= 'a' && lo <= 'z' ? lo - 0x20 : lo);
  const std::size_t last = s.size() - needle.size();
  const auto* data = reinterpret_cast<const unsigned char*>(s.data());
  // Next known positions of either case form of the first byte; last + 1 = none.
  auto find = [&](unsigned char b, std::size_t from) -> std::size_t {
    if (from > last) return last + 1;
    const void* hit = std::memchr(data + from, b, last + 1 - from);
    return hit == nullptr ? last + 1 : static_cast<const unsigned char*>(hit) - data;
  };
  // The next position of each case form is kept until i passes it. A form that is absent stays at
  // last + 1, which is never below i + 1, so it is searched for once; without this, every
  // candidate of the other form would scan the rest of the text again.
  std::size_t nextLo = 0, nextUp = 0;
  bool haveLo = false, haveUp = false;
  std::size_t i = 0;
  while (i <= last) {
    std::size_t c;
    // The current and the next byte are checked directly, which avoids memchr calls where
    // candidates lie close together.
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
      // Takes the nearer of the two forms; if neither is left, c is last + 1 and the search ends.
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
