// Searches that move a search's position to the next place where a match may start, one
// per start-position strategy. Each gets a cursor over the text and answers found (the
// position is a candidate) or not (the position is moved to the end). A candidate is
// never after the latest start, which keeps room for the shortest match.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "matchwork/helpers/scan.h"
#include "matchwork/leading_prefixes.h"
#include "matchwork/syntax/charset.h"

namespace zuv::matchwork {

using RuneString = std::vector<int32_t>;

struct StartCursor {
  helpers::Runes text;
  int pos = 0;     // moved by the searches
  int end = 0;     // end of the searchable text
  int latest = 0;  // no candidate after this position
  bool fail() {
    pos = end;
    return false;
  }
};

// The latest start for a minimum match length (0 or less: no room needed).
inline int latestStart(int end, int64_t minRequiredLength) {
  return minRequiredLength > 0 ? end - static_cast<int>(minRequiredLength) : end;
}

// Moves a position inside a line to just after the next line feed; false (at the end)
// when none is left.
bool skipToLineStart(StartCursor& c);

// The start of a fixed-length match that ends at the end (or, with endZ, before a final
// line feed). prefixMatches(p) tells whether a literal prefix, if any, matches at p.
template <class PrefixMatches>
bool findTrailingFixedLengthEnd(StartCursor& c, int length, bool endZ, PrefixMatches&& prefixMatches) {
  const int s = c.end - length;
  if (c.pos > s || s < 0) return c.fail();
  if (endZ && c.end > 0 && c.text[c.end - 1] == '\n' && c.pos <= s - 1 && prefixMatches(s - 1)) {
    c.pos = s - 1;
    return true;
  }
  if (!prefixMatches(s)) return c.fail();
  c.pos = s;
  return true;
}

// One literal; with ignoreCase the literal is in simple lower case.
bool findLeadingStringLeftToRight(StartCursor& c, helpers::Runes literal, bool ignoreCase);
// Several non-empty literals (first runes F in first-seen order); with ignoreCase they
// are in simple lower case.
bool findLeadingStringsLeftToRight(StartCursor& c, std::span<const RuneString> literals,
                                   helpers::Runes firstRunes, bool ignoreCase);
// The bit-parallel search over runes when the text ahead is dense in first runes;
// handled false leaves the decision to the literal search.
bool findLeadingStringsEqualASCII(StartCursor& c, const equalASCIIPrefixSearch& search, bool& handled);
int indexOfAnyRunes(helpers::Runes span, helpers::Runes runes);

bool findFixedDistanceCharLeftToRight(StartCursor& c, int32_t ch, int distance);
bool findFixedDistanceStringLeftToRight(StartCursor& c, helpers::Runes literal, int distance);

// Fixed-distance sets, read through the analysis' field names: Set (character set
// pointer), Chars, Negated, Range (pointer-like, First/Last), Distance.
template <class FixedSet>
bool charInFixedDistanceSet(const FixedSet& s, int32_t ch) {
  const auto r = static_cast<int32_t>(ch);
  if (s.Chars.size() > 5 && s.Set) return s.Set->Contains(r);
  if (!s.Chars.empty()) {
    bool in = false;
    for (auto x : s.Chars) in = in || static_cast<int32_t>(x) == r;
    return in != s.Negated;
  }
  if (s.Range) return (s.Range->First <= r && r <= s.Range->Last) != s.Negated;
  if (s.Set) return s.Set->Contains(r);
  return false;
}

template <class FixedSet>
int indexOfSet(helpers::Runes span, const FixedSet& s) {
  const int n = static_cast<int>(span.size());
  if (s.Chars.size() > 5 && s.Set) {
    for (int i = 0; i < n; ++i) {
      if (s.Set->Contains(static_cast<int32_t>(span[i]))) return i;
    }
    return -1;
  }
  if (!s.Chars.empty() && !s.Negated) {
    if constexpr (std::is_same_v<std::decay_t<decltype(s.Chars[0])>, int32_t>) {
      return helpers::IndexOfAny(span, helpers::Runes(s.Chars));
    } else {
      RuneString chars(s.Chars.begin(), s.Chars.end());
      return helpers::IndexOfAny(span, helpers::Runes(chars));
    }
  }
  for (int i = 0; i < n; ++i) {
    if (charInFixedDistanceSet(s, span[i])) return i;
  }
  return -1;
}

template <class FixedSet>
bool fixedDistanceSetsMatchAt(const StartCursor& c, std::span<const FixedSet> sets, int start) {
  for (const auto& s : sets) {
    const int64_t p = int64_t{start} + s.Distance;
    if (p < 0 || p >= c.end || !charInFixedDistanceSet(s, c.text[p])) return false;
  }
  return true;
}

// Drives the scan by the best set (first) and checks the others at each candidate.
template <class FixedSet>
bool findFixedDistanceSetsLeftToRight(StartCursor& c, std::span<const FixedSet> sets) {
  if (sets.empty() || !sets[0].Set) return false;
  const auto& best = sets[0];
  int64_t q = int64_t{c.pos} + best.Distance;
  while (true) {
    if (q >= c.end) return c.fail();
    const int i = q < 0 ? -1 : indexOfSet(c.text.subspan(q), best);
    if (i < 0) return c.fail();
    const int64_t s = q + i - best.Distance;
    if (s > c.latest) return c.fail();
    if (s >= c.pos && s >= 0 && fixedDistanceSetsMatchAt(c, sets, static_cast<int>(s))) {
      c.pos = static_cast<int>(s);
      return true;
    }
    q = q + i + 1;
  }
}

// A literal that follows a leading unbounded loop: String (runes; with ignoreCase in
// lower case), else any of Chars, else Char; loopSet is the loop's set.
struct LiteralAfterLoopRunes {
  RuneString String;
  bool StringIgnoreCase = false;
  int32_t Char = 0;
  RuneString Chars;
  const syntax::CharSet* loopSet = nullptr;
  std::shared_ptr<const syntax::CharSet> loopSetOwner;  // keeps loopSet alive when set
};
int indexOfLiteralAfterLoop(const StartCursor& c, const LiteralAfterLoopRunes& a, int from);
bool findLiteralAfterLoopLeftToRight(StartCursor& c, const LiteralAfterLoopRunes* a);

// Landmark chains, read through the analysis' field names (LeadingLoopSet, Landmarks,
// Alternatives, Literal, Set, LeadingWhitespaceSet, TrailingWhitespaceSet, MinRepeat,
// MaxRepeat, RequireWhitespaceBefore, RequireWhitespaceAfter).
struct LandmarkHit {
  int w = 0;      // start of the white space before the landmark
  int p = 0;      // the landmark's own start
  int after = 0;  // the position after it
};

template <class Alternative>
bool requiredLandmarkAlternativeMatch(helpers::Runes text, int p, int end, const Alternative& a,
                                      LandmarkHit& hit) {
  auto contains = [](const auto& set, int32_t r) { return set && set->Contains(static_cast<int32_t>(r)); };
  if (a.RequireWhitespaceBefore && (p == 0 || !contains(a.LeadingWhitespaceSet, text[p - 1]))) return false;
  int after;
  if (!a.Literal.empty()) {
    const int k = static_cast<int>(a.Literal.size());
    if (p + k > end) return false;
    for (int j = 0; j < k; ++j) {
      if (static_cast<int32_t>(text[p + j]) != static_cast<int32_t>(a.Literal[j])) return false;
    }
    after = p + k;
  } else {
    if (!a.Set || a.MinRepeat <= 0) return false;
    const int cap = a.MaxRepeat > 0 ? a.MaxRepeat : a.MinRepeat;
    int count = 0;
    while (p + count < end && count < cap && contains(a.Set, text[p + count])) ++count;
    if (count < a.MinRepeat) return false;
    after = p + count;
  }
  if (a.RequireWhitespaceAfter && (after >= end || !contains(a.TrailingWhitespaceSet, text[after])))
    return false;
  int w = p;
  while (w > 0 && contains(a.LeadingWhitespaceSet, text[w - 1])) --w;
  hit = {w, p, after};
  return true;
}

template <class Landmark>
bool findNextRequiredLandmarkRunes(helpers::Runes text, int from, int end, const Landmark& m,
                                   LandmarkHit& hit) {
  for (int p = from; p < end; ++p) {
    for (const auto& a : m.Alternatives) {
      if (requiredLandmarkAlternativeMatch(text, p, end, a, hit)) return true;
    }
  }
  return false;
}

template <class Chain>
bool findRequiredLandmarkChainLeftToRight(StartCursor& c, const Chain* chain) {
  if (chain == nullptr || !chain->LeadingLoopSet || chain->Landmarks.empty()) return false;
  const auto& g = chain->LeadingLoopSet;
  int f = c.pos;
  while (true) {
    if (f > c.latest) return c.fail();
    LandmarkHit first, h;
    if (!findNextRequiredLandmarkRunes(c.text, f, c.end, chain->Landmarks[0], first)) return c.fail();
    int after = first.after;
    for (std::size_t k = 1; k < chain->Landmarks.size(); ++k) {
      if (!findNextRequiredLandmarkRunes(c.text, after, c.end, chain->Landmarks[k], h)) return c.fail();
      after = h.after;
    }
    int s = std::max(first.w, c.pos);
    while (s > c.pos && g->Contains(static_cast<int32_t>(c.text[s - 1]))) --s;
    if (s < 0 || s > c.latest) {
      f = first.p + 1;
      continue;
    }
    c.pos = s;
    return true;
  }
}

}  // namespace zuv::matchwork
