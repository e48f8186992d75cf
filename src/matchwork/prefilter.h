// Prefilters for searches over UTF-8 byte strings: given a text and a start byte index,
// either rule out every match start at or after it, or name the first byte index at
// which a match may start. A filter never rules out a real match start.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "matchwork/leading_prefixes.h"
#include "matchwork/syntax/unicode.h"

namespace zuv::matchwork {

// The candidate byte index, or nothing when no match can start in text[start..]. An
// empty function means no prefiltering.
using StringPrefixFilter = std::function<std::optional<int>(std::string_view text, int start)>;

// pos lies within the text and at least min bytes remain from it (min <= 0: no bound).
// A length in runes may be compared with bytes because a rune takes at least one byte.
bool hasMinRequiredBytes(std::string_view text, int pos, int min);

// Walks back distance runes from hit, never reaching start or below; -1 when the walk
// would pass start. Invalid bytes count as one-byte runes.
int stringFixedDistanceCandidateStart(std::string_view text, int start, int hit, int distance);

// The smallest index at or after start where any prefix occurs (exact or with ASCII case
// folded), or -1.
int indexAnyPrefixFallback(std::string_view text, int start, std::span<const std::string> prefixes,
                           bool ignoreCase);

// Finds the next byte of a small ASCII set: a range first..last or one of chars.
struct asciiSetStringScanner {
  std::string chars;
  unsigned char first = 0;
  unsigned char last = 0;
  bool useRange = false;
  int distance = 0;

  int index(std::string_view text, int pos) const;
};

// A scanner for one set given by its parts, or nothing when it is negated, its distance
// is negative, its range leaves ASCII, or (without a range) it lists no runes or a
// rune above 127.
std::optional<asciiSetStringScanner> newASCIISetStringScanner(bool negated, int distance,
                                                              const syntax::SingleRange* range,
                                                              std::span<const int32_t> chars);

// Leading prefixes grouped by first byte.
struct asciiStringSetPrefixFilter {
  std::string firstChars;  // distinct first bytes, ascending
  std::array<std::vector<std::string>, 256> prefixesByFirst;
  int minRequiredBytes = 0;

  std::optional<int> index(std::string_view text, int start) const;
};

// Filter constructors; each returns an empty function when it cannot build its filter.
StringPrefixFilter stringIndexPrefixFilter(std::string prefix, bool ignoreCase, int min);
StringPrefixFilter stringIndexPrefixesFilter(std::vector<std::string> prefixes, bool ignoreCase, int min);
// Case-sensitive only; refuses empty or non-ASCII prefixes and prefixes without a
// shared first byte.
StringPrefixFilter compileASCIIStringSetPrefixFilter(std::span<const std::string> prefixes, int min);
StringPrefixFilter stringFixedDistanceSetFilter(asciiSetStringScanner scanner, int min);
StringPrefixFilter stringFixedDistanceCharFilter(int32_t c, int distance, int min);
StringPrefixFilter stringFixedDistanceStringFilter(std::string s, int distance, int min);

// The literal that follows a leading loop: String (exact or ASCII case folded), else any
// of Chars, else Char.
struct LiteralAfterLoopParts {
  std::string String;
  bool StringIgnoreCase = false;
  int32_t Char = 0;
  std::vector<int32_t> Chars;
};
bool stringHasLiteralAfterLoop(std::string_view rest, const LiteralAfterLoopParts& lit);
// loopHasSet: the leading loop node carries a set (else no filter).
StringPrefixFilter stringLiteralAfterLoopFilter(LiteralAfterLoopParts lit, bool loopHasSet, int min);

// Invalid bytes in the text may match a U+FFFD of the pattern, which a byte search cannot
// see: when a literal holds U+FFFD, the filter gives up skipping over invalid text.
StringPrefixFilter withRuneErrorFallback(StringPrefixFilter filter, std::vector<std::string> literals);
// Consults the bit-parallel prefix search first where the text is dense in first bytes.
StringPrefixFilter withEqualASCIIPrefixSearch(std::shared_ptr<const equalASCIIPrefixSearch> search,
                                              StringPrefixFilter inner, int min);

}  // namespace zuv::matchwork
