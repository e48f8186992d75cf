// The start-position routine the scan loop asks before every match attempt: the
// program-level aids (leading multi-line anchor, trailing fixed length, anchor flags,
// literal prefix, first-character class) around the per-mode searches of the
// start-position analysis. Written against the field names of the runner, the program
// and the analysis, so it reads them wherever they live.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "matchwork/startsearch.h"

namespace zuv::matchwork {

// Decodes UTF-8 (an invalid byte becomes U+FFFD).
RuneString decodeRunes(std::string_view s);

// What the per-mode searches need, decoded to runes once per compiled expression.
struct StartSearchData {
  RuneString leadingPrefix;                                    // modes 11, 13
  std::vector<RuneString> prefixes;                            // modes 14, 15
  RuneString prefixFirstRunes;                                 // mode 14
  RuneString fixedString;                                      // mode 20
  std::unique_ptr<LiteralAfterLoopRunes> literalAfterLoop;     // mode 22
  std::shared_ptr<const equalASCIIPrefixSearch> prefixSearch;  // mode 14
};

template <class FindOpt>
StartSearchData newStartSearchData(const FindOpt& fo) {
  StartSearchData d;
  d.leadingPrefix = decodeRunes(fo.LeadingPrefix);
  for (const auto& p : fo.LeadingPrefixes) d.prefixes.push_back(decodeRunes(p));
  for (const auto& p : d.prefixes) {
    if (!p.empty() &&
        std::find(d.prefixFirstRunes.begin(), d.prefixFirstRunes.end(), p[0]) == d.prefixFirstRunes.end()) {
      d.prefixFirstRunes.push_back(p[0]);
    }
  }
  d.fixedString = decodeRunes(fo.FixedDistanceLiteral.S);
  if (fo.LiteralAfterLoop) {
    const auto& a = *fo.LiteralAfterLoop;
    auto l = std::make_unique<LiteralAfterLoopRunes>();
    l->String = decodeRunes(a.String);
    l->StringIgnoreCase = a.StringIgnoreCase;
    l->Char = static_cast<int32_t>(a.Char);
    l->Chars.assign(a.Chars.begin(), a.Chars.end());
    // The record's own copy of the loop set outlives the tree; the node does not.
    if constexpr (requires { a.LoopSet; }) {
      l->loopSetOwner = a.LoopSet;
      l->loopSet = a.LoopSet.get();
    } else {
      l->loopSet = a.LoopNode != nullptr && a.LoopNode->Set ? &*a.LoopNode->Set : nullptr;
    }
    d.literalAfterLoop = std::move(l);
  }
  if (static_cast<int>(fo.FindMode) == 14) {
    std::vector<std::string> ps(fo.LeadingPrefixes.begin(), fo.LeadingPrefixes.end());
    d.prefixSearch = compileEqualASCIIPrefixSearch(ps);
  }
  return d;
}

namespace startsearch_detail {
// The set itself, whether the record holds it by value or by pointer.
inline const syntax::CharSet& deref(const syntax::CharSet& s) { return s; }
template <class P>
const syntax::CharSet& deref(const P& p) {
  return *p;
}
}  // namespace startsearch_detail

// Anchor flags of the program.
inline constexpr int kAnchorBeginning = 1, kAnchorStart = 4, kAnchorEndZ = 16, kAnchorEnd = 32;
inline constexpr int kLeadingAnchorBol = 14;  // node kind of a multi-line ^

// The per-mode dispatcher: handled false leaves the decision to the caller.
template <class FindOpt>
bool findFirstCharOptimized(StartCursor& c, const FindOpt& fo, const StartSearchData& d, bool& handled) {
  handled = true;
  switch (static_cast<int>(fo.FindMode)) {
    case 9:
    case 10:
      return findTrailingFixedLengthEnd(c, static_cast<int>(fo.MinRequiredLength),
                                        static_cast<int>(fo.FindMode) == 10, [](int) { return true; });
    case 11:
      return findLeadingStringLeftToRight(c, d.leadingPrefix, false);
    case 13:
      return findLeadingStringLeftToRight(c, d.leadingPrefix, true);
    case 14:
      if (d.prefixSearch) {
        bool used = false;
        const bool found = findLeadingStringsEqualASCII(c, *d.prefixSearch, used);
        if (used) return found;
      }
      return findLeadingStringsLeftToRight(c, d.prefixes, d.prefixFirstRunes, false);
    case 15:
      return findLeadingStringsLeftToRight(c, d.prefixes, {}, true);
    case 16:
    case 21:
      return findFixedDistanceSetsLeftToRight(c, std::span(fo.FixedDistanceSets));
    case 19:
      return findFixedDistanceCharLeftToRight(c, static_cast<int32_t>(fo.FixedDistanceLiteral.C),
                                              static_cast<int>(fo.FixedDistanceLiteral.Distance));
    case 20:
      return findFixedDistanceStringLeftToRight(c, d.fixedString,
                                                static_cast<int>(fo.FixedDistanceLiteral.Distance));
    case 22:
      return findLiteralAfterLoopLeftToRight(c, d.literalAfterLoop.get());
    case 23:
      return findRequiredLandmarkChainLeftToRight(c, fo.LandmarkChain ? &*fo.LandmarkChain : nullptr);
    default:
      handled = false;
      return false;
  }
}

// Moves r.Runtextpos to the next candidate; false when none is left.
template <class Runner>
bool findFirstCharDefault(Runner& r, const StartSearchData* d) {
  const auto& code = *r.code;
  const auto* fo = code.FindOptimizations ? &*code.FindOptimizations : nullptr;
  const int end = r.Runtextend;
  StartCursor c{r.Runtext, r.Runtextpos, end, fo ? latestStart(end, fo->MinRequiredLength) : end};
  auto done = [&](bool found) {
    r.Runtextpos = c.pos;
    return found;
  };
  // 1. A multi-line ^ can only start a match at a line start.
  if (fo && fo->LeadingAnchor == kLeadingAnchorBol && !code.RightToLeft && c.pos > 0 &&
      c.text[c.pos - 1] != '\n') {
    if (!skipToLineStart(c)) return done(false);
  }
  const int mode = fo ? static_cast<int>(fo->FindMode) : 0;
  auto bmMatches = [&](int p) { return !code.BmPrefix || code.BmPrefix->IsMatch(c.text, p, 0, end); };
  // 2. A fixed-length match that ends at the end.
  if (mode == 9 || mode == 10) {
    return done(
        findTrailingFixedLengthEnd(c, static_cast<int>(fo->MinRequiredLength), mode == 10, bmMatches));
  }
  // 3. Anchors.
  const int anchors = code.Anchors;
  if (anchors & (kAnchorBeginning | kAnchorStart | kAnchorEndZ | kAnchorEnd)) {
    if (code.RightToLeft) {
      if (((anchors & kAnchorEnd) && c.pos < end) ||
          ((anchors & kAnchorEndZ) && (c.pos < end - 1 || (c.pos == end - 1 && c.text[c.pos] != '\n'))) ||
          ((anchors & kAnchorStart) && c.pos < r.Runtextstart)) {
        c.pos = 0;
        return done(false);
      }
      if ((anchors & kAnchorBeginning) && c.pos > 0) c.pos = 0;
      // Right to left, \Z also lets a match begin before a final line feed: when the
      // prefix fails at the end, that position is still a candidate.
      if ((anchors & kAnchorEndZ) && !(anchors & kAnchorEnd) && c.pos == end && end > 0 &&
          c.text[end - 1] == '\n' && !bmMatches(c.pos)) {
        c.pos = end - 1;
      }
    } else {
      if (((anchors & kAnchorBeginning) && c.pos > 0) ||
          ((anchors & kAnchorStart) && c.pos > r.Runtextstart)) {
        return done(c.fail());
      }
      if ((anchors & kAnchorEndZ) && c.pos < end - 1) {
        c.pos = end - 1;
      } else if ((anchors & kAnchorEnd) && c.pos < end) {
        c.pos = end;
      }
    }
    return done(bmMatches(c.pos));
  }
  // 4. A literal prefix.
  if (code.BmPrefix) {
    const int p = code.BmPrefix->Scan(c.text, c.pos, 0, end);
    if (p < 0) {
      c.pos = code.RightToLeft ? 0 : end;
      return done(false);
    }
    c.pos = p;
    return done(true);
  }
  // 5. The analysis' own search.
  bool useMode = mode == 13 || mode == 14 || mode == 15 || (mode >= 19 && mode <= 23);
  if (mode == 16 && !fo->FixedDistanceSets.empty()) {
    const auto& s = fo->FixedDistanceSets[0];
    useMode = (s.Chars.size() >= 1 && s.Chars.size() <= 5) || static_cast<bool>(s.Range);
  }
  if (useMode && d != nullptr) {
    bool handled = false;
    const bool found = findFirstCharOptimized(c, *fo, *d, handled);
    if (handled) return done(found);
  }
  // 6. The first-character class.
  if (!code.FcPrefix) return done(true);
  const syntax::CharSet& set = startsearch_detail::deref(code.FcPrefix->PrefixSet);
  r.rightToLeft = code.RightToLeft;
  r.caseInsensitive = code.FcPrefix->CaseInsensitive;
  int32_t single = -1;
  if (!set.negate && set.categories.empty() && !set.sub && set.ranges.size() == 1 &&
      set.ranges[0].First == set.ranges[0].Last) {
    single = set.ranges[0].First;
  }
  auto accepts = [&](int32_t ch) {
    // A value that is no code point (an undecodable byte) is never ruled out: \X and
    // negated classes match it.
    if (ch < 0 || ch > syntax::kMaxRune) return true;
    return single >= 0 ? static_cast<int32_t>(ch) == single : set.Contains(static_cast<int32_t>(ch));
  };
  if (!code.RightToLeft) {
    // ASCII is tested against a bitmap read once (the single rune's, or the set's own),
    // not per rune through the set: the walk often crosses a long word.
    std::array<uint64_t, 2> bits{};
    bool bitmap = true;
    if (single >= 0) {
      if (single < 128) bits[static_cast<size_t>(single >> 6)] = uint64_t(1) << (single & 63);
    } else if (set.ascii) {
      bits = *set.ascii;
    } else {
      bitmap = false;
    }
    for (int i = c.pos; i < end; ++i) {
      const int32_t ch = c.text[i];
      if (bitmap && static_cast<uint32_t>(ch) < 128 ? (bits[static_cast<size_t>(ch >> 6)] >> (ch & 63)) & 1
                                                     : accepts(ch)) {
        c.pos = i;
        return done(true);
      }
    }
    return done(c.fail());
  }
  for (int i = c.pos - 1; i >= 0; --i) {
    if (accepts(c.text[i])) {
      c.pos = i + 1;
      return done(true);
    }
  }
  c.pos = 0;
  return done(false);
}

}  // namespace zuv::matchwork
