/*
 * Turns the literals or the small byte set that a match must contain into closures that jump ahead
 * to the next possible match start. A constructor tests its arguments once and returns an empty
 * function when it cannot search for them; the closure then owns its copies and keeps no state
 * between calls. A call first checks the range and the bytes left, then searches for bytes, and
 * for a literal at a fixed distance walks back rune by rune to the start. Literals that may hold
 * U+FFFD go through withRuneErrorFallback last, which can answer start without searching.
 */
#include "matchwork/prefilter.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "matchwork/helpers/scan.h"

namespace zuv::matchwork {
namespace {

constexpr std::string_view kRuneError = "\xEF\xBF\xBD";  // U+FFFD

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass the
// test.
bool isASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

// A start equal to the size is in range and means an empty remainder, which text.substr(start)
// accepts; one past that, substr throws.
bool inRange(std::string_view text, int start) {
  return start >= 0 && start <= static_cast<int>(text.size());
}

// First byte index of needle in text[from..], or -1.
int indexBytes(std::string_view text, int from, std::string_view needle) {
  // Checked before the subtraction below, which is unsigned and would wrap for a start past the
  // end.
  if (from < 0 || from > static_cast<int>(text.size())) return -1;
  if (needle.empty()) return from;
  const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return hit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(hit) - text.data());
}

int indexPrefix(std::string_view text, int from, std::string_view p, bool ignoreCase) {
  if (!ignoreCase) return indexBytes(text, from, p);
  // The helper's index counts from the cut text, so from is added back: "xyz" in "--XyZ" from 1 is
  // found at 1 in "-XyZ" and returned as 2. Callers check the range first, since substr throws for
  // a start past the end.
  const int i = helpers::IndexStringIgnoreCaseASCII(text.substr(from), p);
  return i < 0 ? -1 : from + i;
}

bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    int len = 1;
    // A negative rune marks an invalid sequence. A correctly encoded U+FFFD decodes to its own
    // value and counts as valid.
    if (base::DecodeRune(s, i, &len) < 0) return false;
    i += len;
  }
  return true;
}

// Size of the last rune of text[..p]; an invalid byte is a rune of one byte.
int lastRuneSize(std::string_view text, int p) {
  // Needs p >= 1. A UTF-8 rune has at most four bytes, so the walk over continuation bytes stops
  // at p - 4.
  int s = p - 1;
  const int lim = std::max(0, p - 4);
  while (s > lim && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
  int len = 1;
  // The decoded rune must end exactly at p. In "a\x80" with p = 2 the walk reaches 'a', whose end
  // is 1, so the stray byte counts as a rune of its own and 1 is returned.
  if (base::DecodeRune(text, s, &len) >= 0 && s + len == p) return len;
  return 1;
}

std::string utf8(int32_t r) {
  std::string s;
  base::AppendRune(s, r);
  return s;
}

}  // namespace

bool hasMinRequiredBytes(std::string_view text, int pos, int min) {
  return inRange(text, pos) && (min <= 0 || static_cast<int>(text.size()) - pos >= min);
}

// With distance 2 in "a=bc=" from 0, the hit at 1 steps to 0 and then has no rune left, giving -1;
// the hit at 4 steps to 3 and 2, giving 2. Distance 0 returns the hit itself.
int stringFixedDistanceCandidateStart(std::string_view text, int start, int hit, int distance) {
  int p = hit;
  for (int i = 0; i < distance; ++i) {
    if (p <= start) return -1;
    p -= lastRuneSize(text, p);
  }
  return p;
}

// Runs one search over the remaining text per prefix and keeps the smallest index, so the order of
// the prefixes does not affect the result.
int indexAnyPrefixFallback(std::string_view text, int start, std::span<const std::string> prefixes,
                           bool ignoreCase) {
  int best = -1;
  for (const auto& p : prefixes) {
    const int i = indexPrefix(text, start, p, ignoreCase);
    if (i >= 0 && (best < 0 || i < best)) best = i;
  }
  return best;
}

// Returns where the byte itself lies. The distance field is not applied here;
// stringFixedDistanceSetFilter uses it to walk back to the candidate.
int asciiSetStringScanner::index(std::string_view text, int pos) const {
  if (pos < 0 || pos > static_cast<int>(text.size())) return -1;
  if (useRange) {
    for (std::size_t i = pos; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b >= first && b <= last) return static_cast<int>(i);
    }
    return -1;
  }
  // A single byte goes to memchr; longer lists take the general search below.
  if (chars.size() == 1) {
    const void* hit = std::memchr(text.data() + pos, chars[0], text.size() - pos);
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(hit) - text.data());
  }
  const auto i = text.find_first_of(chars, pos);
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

std::optional<asciiSetStringScanner> newASCIISetStringScanner(bool negated, int distance,
                                                              const syntax::SingleRange* range,
                                                              std::span<const int32_t> chars) {
  if (negated || distance < 0) return std::nullopt;
  asciiSetStringScanner s;
  s.distance = distance;
  // A given range wins and chars is then ignored. Both ends must be ASCII, because the scanner
  // compares single bytes and a rune above 127 takes several.
  if (range != nullptr) {
    if (range->First < 0 || range->Last > 127) return std::nullopt;
    s.useRange = true;
    s.first = static_cast<unsigned char>(range->First);
    s.last = static_cast<unsigned char>(range->Last);
    return s;
  }
  if (chars.empty()) return std::nullopt;
  for (int32_t c : chars) {
    if (c < 0 || c > 127) return std::nullopt;
    s.chars.push_back(static_cast<char>(c));
  }
  return s;
}

// Jumps to the next byte that begins some prefix and compares just the prefixes filed under that
// byte. For "abd" and "abc" in "xxabxabcabd" it stops at 2, where neither fits, then at 5, where
// "abc" does, and returns 5.
std::optional<int> asciiStringSetPrefixFilter::index(std::string_view text, int start) const {
  if (!hasMinRequiredBytes(text, start, minRequiredBytes)) return std::nullopt;
  int pos = start;
  while (true) {
    const auto c = text.find_first_of(firstChars, pos);
    if (c == std::string_view::npos) return std::nullopt;
    for (const auto& p : prefixesByFirst[static_cast<unsigned char>(text[c])]) {
      if (text.size() - c >= p.size() && text.compare(c, p.size(), p) == 0) return static_cast<int>(c);
    }
    pos = static_cast<int>(c) + 1;
  }
}

// Worth building when at least two prefixes share a first byte; otherwise the empty result sends
// stringIndexPrefixesFilter to its search per prefix. A prefix listed twice also counts as
// sharing.
StringPrefixFilter compileASCIIStringSetPrefixFilter(std::span<const std::string> prefixes, int min) {
  auto f = std::make_shared<asciiStringSetPrefixFilter>();
  bool shared = false;
  for (const auto& p : prefixes) {
    if (p.empty() || !isASCII(p)) return {};
    auto& group = f->prefixesByFirst[static_cast<unsigned char>(p[0])];
    if (!group.empty()) shared = true;
    group.push_back(p);
  }
  if (!shared) return {};
  // Going through the bytes in order makes firstChars distinct and ascending. The upper half of
  // the table stays empty, since non-ASCII prefixes were refused above.
  for (int b = 0; b < 128; ++b) {
    if (!f->prefixesByFirst[b].empty()) f->firstChars.push_back(static_cast<char>(b));
  }
  f->minRequiredBytes = min;
  // Capturing the shared pointer lets copies of the returned function use one table instead of
  // copying 256 vectors.
  return [f](std::string_view text, int start) { return f->index(text, start); };
}

StringPrefixFilter stringIndexPrefixFilter(std::string prefix, bool ignoreCase, int min) {
  // Case folding covers ASCII letters alone, so a non-ASCII prefix under ignoreCase gets no filter
  // rather than one that could skip a real match.
  if (prefix.empty() || (ignoreCase && !isASCII(prefix))) return {};
  StringPrefixFilter f = [prefix, ignoreCase, min](std::string_view text, int start) -> std::optional<int> {
    if (!hasMinRequiredBytes(text, start, min)) return std::nullopt;
    const int i = indexPrefix(text, start, prefix, ignoreCase);
    if (i < 0) return std::nullopt;
    return i;
  };
  return withRuneErrorFallback(std::move(f), {prefix});
}

StringPrefixFilter stringIndexPrefixesFilter(std::vector<std::string> prefixes, bool ignoreCase, int min) {
  if (prefixes.empty()) return {};
  if (ignoreCase && !std::all_of(prefixes.begin(), prefixes.end(), isASCII)) return {};
  if (!ignoreCase) {
    // This result needs no U+FFFD fallback, because it is built from ASCII prefixes.
    if (auto set = compileASCIIStringSetPrefixFilter(prefixes, min)) return set;
  }
  // Copied before the lambda moves prefixes away; the fallback below still has to inspect them.
  auto literals = prefixes;
  StringPrefixFilter f = [prefixes = std::move(prefixes), ignoreCase, min](std::string_view text,
                                                                           int start) -> std::optional<int> {
    if (!hasMinRequiredBytes(text, start, min)) return std::nullopt;
    const int i = indexAnyPrefixFallback(text, start, prefixes, ignoreCase);
    if (i < 0) return std::nullopt;
    return i;
  };
  return withRuneErrorFallback(std::move(f), std::move(literals));
}

StringPrefixFilter stringFixedDistanceSetFilter(asciiSetStringScanner scanner, int min) {
  return [scanner = std::move(scanner), min](std::string_view text, int start) -> std::optional<int> {
    if (!hasMinRequiredBytes(text, start, min)) return std::nullopt;
    int pos = start;
    while (true) {
      const int h = scanner.index(text, pos);
      if (h < 0) return std::nullopt;
      const int c = stringFixedDistanceCandidateStart(text, start, h, scanner.distance);
      // The hit lies fewer than distance runes after start, so no match from start on can use it.
      // Resuming one byte later lets the next hit be tried.
      if (c < 0) {
        pos = h + 1;
        continue;
      }
      // On valid text a later hit gives a later candidate with fewer bytes left, so the search can
      // end here.
      if (!hasMinRequiredBytes(text, c, min)) return std::nullopt;
      return c;
    }
  };
}

StringPrefixFilter stringFixedDistanceCharFilter(int32_t c, int distance, int min) {
  if (distance < 0) return {};
  std::string lit = utf8(c);
  StringPrefixFilter f = [lit, distance, min](std::string_view text, int start) -> std::optional<int> {
    if (!hasMinRequiredBytes(text, start, min)) return std::nullopt;
    int pos = start;
    while (true) {
      const int h = indexBytes(text, pos, lit);
      if (h < 0) return std::nullopt;
      const int s = stringFixedDistanceCandidateStart(text, start, h, distance);
      if (s < 0) {
        // Skipping the whole literal loses nothing, as the UTF-8 encoding of a rune cannot overlap
        // another copy of itself.
        pos = h + static_cast<int>(lit.size());
        continue;
      }
      if (!hasMinRequiredBytes(text, s, min)) return std::nullopt;
      return s;
    }
  };
  // A U+FFFD of the pattern also matches invalid bytes, which the byte search cannot see.
  return withRuneErrorFallback(std::move(f), {lit});
}

StringPrefixFilter stringFixedDistanceStringFilter(std::string s, int distance, int min) {
  if (s.empty() || s.size() > 8 || distance < 0) return {};
  // Taken before s is moved into the lambda, for the U+FFFD check at the end.
  auto literals = std::vector<std::string>{s};
  StringPrefixFilter f = [s = std::move(s), distance, min](std::string_view text,
                                                           int start) -> std::optional<int> {
    if (!hasMinRequiredBytes(text, start, min)) return std::nullopt;
    int pos = start;
    // The casts keep the difference signed: a text shorter than s gives a negative bound and ends
    // the loop, where unsigned arithmetic would wrap.
    while (pos <= static_cast<int>(text.size()) - static_cast<int>(s.size())) {
      const int h = indexBytes(text, pos, s);
      if (h < 0) return std::nullopt;
      const int c = stringFixedDistanceCandidateStart(text, start, h, distance);
      if (c < 0) {
        // Advances one byte, not s.size(), because copies of s may overlap. For "aa" at distance 1
        // in "aaa", the hit at 0 is rejected and the hit at 1 gives candidate 0; a step of two
        // would miss it.
        pos = h + 1;
        continue;
      }
      if (!hasMinRequiredBytes(text, c, min)) return std::nullopt;
      return c;
    }
    return std::nullopt;
  };
  return withRuneErrorFallback(std::move(f), std::move(literals));
}

bool stringHasLiteralAfterLoop(std::string_view rest, const LiteralAfterLoopParts& lit) {
  if (!lit.String.empty()) {
    if (lit.StringIgnoreCase) return helpers::IndexStringIgnoreCaseASCII(rest, lit.String) >= 0;
    return indexBytes(rest, 0, lit.String) >= 0;
  }
  if (!lit.Chars.empty()) {
    return std::any_of(lit.Chars.begin(), lit.Chars.end(),
                       [&](int32_t c) { return indexBytes(rest, 0, utf8(c)) >= 0; });
  }
  return indexBytes(rest, 0, utf8(lit.Char)) >= 0;
}

// Answers start or nothing. The loop before the literal has no fixed length, so the literal's
// position does not tell where a match begins; its absence from the rest rules out every start.
StringPrefixFilter stringLiteralAfterLoopFilter(LiteralAfterLoopParts lit, bool loopHasSet, int min) {
  if (!loopHasSet) return {};
  // Case folding is implemented for String alone, so ignoring case with Chars or Char gets no
  // filter.
  if (lit.StringIgnoreCase && (lit.String.empty() || !isASCII(lit.String))) return {};
  std::vector<std::string> literals{lit.String};
  // Mirrors the order in stringHasLiteralAfterLoop, so the fallback inspects the same literals
  // that will be searched.
  if (lit.String.empty()) {
    for (int32_t c : lit.Chars) literals.push_back(utf8(c));
    if (lit.Chars.empty()) literals.push_back(utf8(lit.Char));
  }
  StringPrefixFilter f = [lit = std::move(lit), min](std::string_view text, int start) -> std::optional<int> {
    if (!hasMinRequiredBytes(text, start, min)) return std::nullopt;
    if (stringHasLiteralAfterLoop(text.substr(start), lit)) return start;
    return std::nullopt;
  };
  return withRuneErrorFallback(std::move(f), std::move(literals));
}

StringPrefixFilter withRuneErrorFallback(StringPrefixFilter filter, std::vector<std::string> literals) {
  if (!filter) return filter;
  const bool hasRuneError = std::any_of(literals.begin(), literals.end(), [](const std::string& l) {
    return l.find(kRuneError) != std::string::npos;
  });
  // Decided once at construction, so filters without U+FFFD do not pay for validating the text.
  if (!hasRuneError) return filter;
  return [filter = std::move(filter)](std::string_view text, int start) -> std::optional<int> {
    if (!inRange(text, start)) return std::nullopt;
    // Validates the whole remainder on each call. In "ab\xffx" from 1 the bad byte makes the
    // answer 1, while from 3 the rest is valid and the filter runs.
    if (!validUTF8(text.substr(start))) return start;
    return filter(text, start);
  };
}

// Without a search or an inner filter, inner comes back unchanged, so an empty function stays
// empty.
StringPrefixFilter withEqualASCIIPrefixSearch(std::shared_ptr<const equalASCIIPrefixSearch> search,
                                              StringPrefixFilter inner, int min) {
  if (!search || !inner) return inner;
  return [search = std::move(search), inner = std::move(inner), min](std::string_view text,
                                                                     int start) -> std::optional<int> {
    // The choice is made anew for each call. Once the search is chosen its answer is final, and a
    // miss does not fall through to inner.
    if (search->shouldUseString(text, start)) {
      const int c = search->indexString(text, start);
      if (c < 0 || !hasMinRequiredBytes(text, c, min)) return std::nullopt;
      return c;
    }
    return inner(text, start);
  };
}

}  // namespace zuv::matchwork
