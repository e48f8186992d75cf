/*
 * Picks how a search finds the next place worth trying, so that the matcher need not run at every
 * position. newFindOptimizations analyses the whole tree through newFindOptimizationsForNode,
 * which tries its strategies in a fixed order and returns at the first that fits, with the data
 * that mode needs stored beside it. If no mode was found, the body of a leading positive lookahead
 * may be analysed in its place. The tree walks give up at a depth limit, and giving up only costs
 * a faster search. Dump prints the choice.
 */
#include "matchwork/syntax/find_optimizations.h"

#include <algorithm>

#include "base/text.h"
#include "fmt/format.h"
#include "matchwork/syntax/firstchar.h"
#include "matchwork/syntax/optimizations.h"
#include "matchwork/syntax/prefix.h"
#include "matchwork/syntax/startpos_util.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {

using Mode = FindNextStartingPositionMode;

// The names are indexed by the enumerator's value, so the array must keep the order of the
// enumeration. A value outside it is printed as a number.
std::string String(FindNextStartingPositionMode m) {
  static constexpr const char* kNames[] = {
      "NoSearch",
      "LeadingAnchor_LeftToRight_Beginning",
      "LeadingAnchor_LeftToRight_Start",
      "LeadingAnchor_LeftToRight_EndZ",
      "LeadingAnchor_LeftToRight_End",
      "LeadingAnchor_RightToLeft_Beginning",
      "LeadingAnchor_RightToLeft_Start",
      "LeadingAnchor_RightToLeft_EndZ",
      "LeadingAnchor_RightToLeft_End",
      "TrailingAnchor_FixedLength_LeftToRight_End",
      "TrailingAnchor_FixedLength_LeftToRight_EndZ",
      "LeadingString_LeftToRight",
      "LeadingString_RightToLeft",
      "LeadingString_OrdinalIgnoreCase_LeftToRight",
      "LeadingStrings_LeftToRight",
      "LeadingStrings_OrdinalIgnoreCase_LeftToRight",
      "LeadingSet_LeftToRight",
      "LeadingSet_RightToLeft",
      "LeadingChar_RightToLeft",
      "FixedDistanceChar_LeftToRight",
      "FixedDistanceString_LeftToRight",
      "FixedDistanceSets_LeftToRight",
      "LiteralAfterLoop_LeftToRight",
      "RequiredLandmarkChain_LeftToRight",
  };
  auto i = int32_t(m);
  if (i >= 0 && i < int32_t(std::size(kNames))) return kNames[i];
  return fmt::format("FindNextStartingPositionMode({})", i);
}

namespace {

// Follows one path down the first child, or the last when leading is false, until it meets an
// anchor. Returns the anchor's node kind, or -1 when none is certain, which includes a walk that
// gets too deep.
int32_t anchorWalk(const RegexNode* node, bool leading, int depth) {
  while (node && depth <= kMaxWalkDepth) {
    if (isPositiveAnchor(node->T)) return node->T;
    switch (node->T) {
      case Capture:
      case Atomic:
        if (node->Children.empty()) return -1;
        node = node->Children[0];
        depth++;
        continue;
      case Concatenate: {
        const RegexNode* next = nullptr;
        // These nodes take up no text, so an anchor next to them still stands at the edge of the
        // match.
        auto skip = [](const RegexNode* c) { return c->T == Empty || c->T == PosLook || c->T == NegLook; };
        if (leading) {
          auto it = std::find_if_not(node->Children.begin(), node->Children.end(), skip);
          if (it != node->Children.end()) next = *it;
        } else {
          auto it = std::find_if_not(node->Children.rbegin(), node->Children.rend(), skip);
          if (it != node->Children.rend()) next = *it;
        }
        if (!next) return -1;
        node = next;
        depth++;
        continue;
      }
      // An anchor counts only if every branch has the same one: ^a|^b keeps it, ^a|b gives -1
      // because the second branch can match elsewhere.
      case Alternate: {
        if (node->Children.empty()) return -1;
        int32_t first = anchorWalk(node->Children[0], leading, depth + 1);
        if (first == -1) return -1;
        for (std::size_t i = 1; i < node->Children.size(); i++)
          if (anchorWalk(node->Children[i], leading, depth + 1) != first) return -1;
        return first;
      }
      default:
        return -1;
    }
  }
  return -1;
}

// The first result is the lookahead found, if one is. The second says whether the node takes no
// text, so that the caller may go on to the next sibling; it means something only when the first
// is null.
std::pair<const RegexNode*, bool> lookaheadWalk(const RegexNode* node, int depth) {
  if (depth > kMaxWalkDepth || isRightToLeft(node)) return {nullptr, false};
  if (isPositiveAnchor(node->T) || node->T == Empty || node->T == NegLook) return {nullptr, true};
  switch (node->T) {
    case PosLook:
      return {node, false};
    case Capture:
    case Atomic:
      if (node->Children.empty()) return {nullptr, true};
      return lookaheadWalk(node->Children[0], depth + 1);
    case Loop:
    case Lazyloop:
      // A loop that may run zero times does not force its body to match, so a lookahead inside it
      // is no condition on the start.
      if (node->M == 0 || node->Children.empty()) return {nullptr, false};
      // With at least one pass the body's lookahead does apply at the start, but nothing after the
      // loop is looked at, since the loop may have taken text.
      return {lookaheadWalk(node->Children[0], depth + 1).first, false};
    case Concatenate:
      for (const RegexNode* c : node->Children) {
        auto [look, skippable] = lookaheadWalk(c, depth + 1);
        if (look) return {look, false};
        // This child may take text, so a later lookahead would apply at some other position than
        // the start.
        if (!skippable) return {nullptr, false};
      }
      return {nullptr, true};
    default:
      return {nullptr, false};
  }
}

std::vector<int32_t> decodeRunes(std::string_view s) {
  std::vector<int32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    int len = 0;
    out.push_back(base::DecodeRune(s, i, &len));
    // Stepping by at least one byte keeps the loop moving even if a decode reports no length.
    i += std::size_t(std::max(len, 1));
  }
  return out;
}

std::string runesText(const std::vector<int32_t>& runes) {
  std::string out;
  for (int32_t r : runes) base::AppendRune(out, r);
  return out;
}

// Relies on the four anchor modes standing in the same order for both directions, from 1 and from
// 5: EndZ from right to left is 5 + 2 = 7. Bol has no mode of its own and gives NoSearch.
Mode leadingAnchorMode(int32_t anchor, bool rtl) {
  int base = rtl ? 5 : 1;
  switch (anchor) {
    case Beginning:
      return Mode(base);
    case Start:
      return Mode(base + 1);
    case EndZ:
      return Mode(base + 2);
    case End:
      return Mode(base + 3);
    default:
      return Mode::NoSearch;
  }
}

}  // namespace

int32_t findLeadingOrTrailingAnchor(const RegexNode* node, bool leading) {
  return anchorWalk(node, leading, 0);
}

std::pair<const RegexNode*, bool> findLeadingPositiveLookahead(const RegexNode* node) {
  if (!node) return {nullptr, false};
  return lookaheadWalk(node, 0);
}

// Joins sets that allow exactly one character and lie at adjacent distances into a literal.
// Singles a, b at 0, 1 and c, d at 3, 4 form the runs "ab" and "cd"; on equal length the later run
// wins, so the result is "cd" at distance 3. The caller's vector is left sorted by distance, even
// when nothing is returned.
std::optional<FixedDistanceLiteral> findFixedDistanceString(std::vector<FixedDistanceSet>& sets) {
  if (sets.size() < 2) return std::nullopt;
  std::stable_sort(sets.begin(), sets.end(), [](const FixedDistanceSet& a, const FixedDistanceSet& b) {
    return a.Distance < b.Distance;
  });
  std::optional<FixedDistanceLiteral> best;
  std::size_t bestLen = 0;
  std::vector<int32_t> run;
  int runDistance = 0;
  auto endRun = [&] {
    // The first run needs two characters to count; after that a run must be at least as long as
    // the best so far.
    if (!run.empty() && (best ? run.size() >= bestLen : run.size() >= 2)) {
      best = FixedDistanceLiteral{runesText(run), 0, runDistance};
      bestLen = run.size();
    }
    run.clear();
  };
  // The extra round at sets.size() counts as not single and so closes a run that reaches the last
  // set.
  for (std::size_t i = 0; i <= sets.size(); i++) {
    bool single = i < sets.size() && sets[i].Chars.size() == 1 && !sets[i].Negated;
    if (!single) {
      endRun();
      continue;
    }
    // A gap in the distances, or two sets at the same distance, ends the run, as its characters
    // would not be neighbours in the text.
    if (!run.empty() && sets[i].Distance != sets[i - 1].Distance + 1) endRun();
    if (run.empty()) runDistance = sets[i].Distance;
    run.push_back(sets[i].Chars[0]);
  }
  return best;
}

// The order of the steps is the order of preference, and each return leaves the later fields
// unset. leadingPartial says that node is only the body of a lookahead and not the whole pattern.
// If nothing fits, the mode stays as constructed, but the minimum length and anchors are still
// filled in.
std::unique_ptr<FindOptimizations> newFindOptimizationsForNode(const RegexNode* node, RegexOptions options,
                                                               bool /*codeGen*/, bool leadingPartial) {
  auto f = std::make_unique<FindOptimizations>();
  if (!node) return f;
  const bool rtl = (options & RightToLeft) != 0;
  f->rightToLeft = rtl;
  f->MinRequiredLength = node->ComputeMinLength();
  f->LeadingAnchor = findLeadingOrTrailingAnchor(node, true);
  // From right to left a line-start anchor is dropped. From left to right it stays recorded
  // although it selects no mode, so the steps below still run.
  if (rtl && f->LeadingAnchor == Bol) f->LeadingAnchor = -1;

  if (Mode m = leadingAnchorMode(f->LeadingAnchor, rtl); m != Mode::NoSearch) {
    f->FindMode = m;
    return f;
  }

  // Skipped for a lookahead body because newFindOptimizations replaces its lengths afterwards, and
  // the trailing anchor modes rest on the equality of the two lengths found here.
  if (!rtl && !leadingPartial) {
    f->TrailingAnchor = findLeadingOrTrailingAnchor(node, false);
    if (f->TrailingAnchor == End || f->TrailingAnchor == EndZ) {
      f->MaxPossibleLength = node->computeMaxLength();
      // Equal minimum and maximum leave one distance from the anchor: a pattern of exactly 3
      // before End can only start 3 before the end.
      if (f->MaxPossibleLength == f->MinRequiredLength) {
        f->FindMode = f->TrailingAnchor == End ? Mode::TrailingAnchor_FixedLength_LeftToRight_End
                                               : Mode::TrailingAnchor_FixedLength_LeftToRight_EndZ;
        return f;
      }
    }
  }

  if (std::string p = findPrefix(node); p.size() >= 2) {
    f->LeadingPrefix = std::move(p);
    f->FindMode = rtl ? Mode::LeadingString_RightToLeft : Mode::LeadingString_LeftToRight;
    return f;
  }

  // This branch returns in every case, so all steps after it may assume a left-to-right search.
  if (rtl) {
    std::optional<CharSet> cls;
    if (tryFindFirstCharClass(node, cls) != 1 || !cls) return f;
    std::vector<int32_t> chars;
    // The characters of a negated class are those it excludes, so they are not listed and the
    // search has to go by the set itself.
    if (!cls->negate) {
      if (auto cs = cls->GetSetChars(5)) chars = std::move(*cs);
    }
    if (chars.size() == 1) {
      f->FixedDistanceLiteral.C = chars[0];
      f->FindMode = Mode::LeadingChar_RightToLeft;
      return f;
    }
    FixedDistanceSet s;
    s.Set = std::make_shared<CharSet>(std::move(*cls));
    s.Chars = std::move(chars);
    f->FixedDistanceSets.push_back(std::move(s));
    f->asciiLookups.resize(1);
    f->FindMode = Mode::LeadingSet_RightToLeft;
    return f;
  }

  if (std::string p = findPrefixOrdinalCaseInsensitive(node); p.size() >= 2) {
    f->LeadingPrefix = std::move(p);
    f->FindMode = Mode::LeadingString_OrdinalIgnoreCase_LeftToRight;
    return f;
  }

  if (auto prefixes = findPrefixes(node); prefixes && prefixes->size() > 1) {
    f->LeadingPrefixes = std::move(*prefixes);
    for (const auto& p : f->LeadingPrefixes) {
      f->LeadingPrefixesRunes.push_back(decodeRunes(p));
      const auto& runes = f->LeadingPrefixesRunes.back();
      // Collects each first rune once, in order of appearance: "cat", "car" and "dog" give c and
      // d.
      if (!runes.empty() && std::find(f->LeadingPrefixFirstRunes.begin(), f->LeadingPrefixFirstRunes.end(),
                                      runes[0]) == f->LeadingPrefixFirstRunes.end())
        f->LeadingPrefixFirstRunes.push_back(runes[0]);
    }
    f->FindMode = Mode::LeadingStrings_LeftToRight;
    return f;
  }

  std::vector<FixedDistanceSet> sets = findFixedDistanceSets(node);
  if (!sets.empty()) {
    // This reorders sets by distance, which does no harm because they are sorted again by quality
    // before their next use.
    if (auto lit = findFixedDistanceString(sets)) {
      f->FixedDistanceLiteral = std::move(*lit);
      f->FindMode = Mode::FixedDistanceString_LeftToRight;
      return f;
    }
  }

  if (auto chain = findRequiredLandmarkChain(node)) {
    f->LandmarkChain = std::move(chain);
    f->FindMode = Mode::RequiredLandmarkChain_LeftToRight;
    return f;
  }

  // Looked up before the sets are judged, since whether it exists decides how good the best set
  // has to be.
  auto after = findLiteralFollowingLeadingLoop(node);

  if (!sets.empty()) {
    std::sort(sets.begin(), sets.end(), [](const FixedDistanceSet& a, const FixedDistanceSet& b) {
      return compareFixedDistanceSetsByQuality(a, b) < 0;
    });
    // With a literal after a loop at hand, the sets win only if the best one lists the characters
    // it accepts. A best set known just by a range or by exclusion gives way to the literal.
    if (!after || (!sets[0].Chars.empty() && !sets[0].Negated)) {
      if (sets.size() == 1 && sets[0].Chars.size() == 1 && !sets[0].Negated) {
        f->FixedDistanceLiteral = FixedDistanceLiteral{std::string(), sets[0].Chars[0], sets[0].Distance};
        f->FindMode = Mode::FixedDistanceChar_LeftToRight;
        return f;
      }
      // The sets are in order of quality, so the cut keeps the best three.
      if (sets.size() > 3) sets.resize(3);
      f->FixedDistanceSets = std::move(sets);
      // One lookup slot per stored set, so this has to follow the cut and the move.
      f->asciiLookups.resize(f->FixedDistanceSets.size());
      // The leading set mode is for a lone set at distance 0; a lone set at distance 2 goes to the
      // general mode, which takes the distance into account.
      f->FindMode = f->FixedDistanceSets.size() == 1 && f->FixedDistanceSets[0].Distance == 0
                        ? Mode::LeadingSet_LeftToRight
                        : Mode::FixedDistanceSets_LeftToRight;
      return f;
    }
  }

  if (after) {
    f->LiteralAfterLoop = std::move(after);
    f->asciiLookups.resize(1);
    f->FindMode = Mode::LiteralAfterLoop_LeftToRight;
  }
  return f;
}

// Analyses the whole pattern first and turns to a leading lookahead only when that gave no mode,
// the search runs left to right and no line-start anchor was recorded. The result is never null.
std::unique_ptr<FindOptimizations> newFindOptimizations(const RegexTree& tree, RegexOptions options,
                                                        bool /*keepCaptureOrder*/, bool codeGen) {
  const RegexNode* root = tree.Root;
  if (OptimizationsOff()) {
    // Under the test switch every position is tried.
    auto off = std::make_unique<FindOptimizations>();
    // Direction and minimum length are still filled in, as they hold whatever the search mode.
    off->rightToLeft = (options & RightToLeft) != 0;
    off->MinRequiredLength = root ? root->ComputeMinLength() : 0;
    return off;
  }
  auto r = newFindOptimizationsForNode(root, options, codeGen, false);
  if (!root || r->rightToLeft || r->FindMode != Mode::NoSearch || r->LeadingAnchor == Bol) return r;
  auto [look, skippable] = findLeadingPositiveLookahead(root);
  if (!look || look->Children.empty()) return r;
  auto r2 = newFindOptimizationsForNode(look->Children[0], options, codeGen, true);
  // The lookahead reads the same text as the rest of the pattern, so the lengths overlap and do
  // not add up: 1 for the pattern and 3 for the lookahead need 3.
  r2->MinRequiredLength = std::max(r->MinRequiredLength, r2->MinRequiredLength);
  // The lookahead's own maximum says nothing about how long the match can get, so the whole
  // pattern's value is kept.
  r2->MaxPossibleLength = r->MaxPossibleLength;
  return r2;
}

namespace {

// Reuses the double-quoted form and swaps the quote rules: a double quote loses its backslash and
// a single quote gains one, as the result stands between single quotes.
std::string quoteRune(int32_t r) {
  std::string s;
  base::AppendRune(s, r);
  std::string q = base::Quote(s);  // "..." with escapes
  std::string inner = q.substr(1, q.size() - 2);
  if (inner == "\\\"") inner = "\"";
  if (inner == "'") inner = "\\'";
  return "'" + inner + "'";
}

std::string quoteRunes(const std::vector<int32_t>& runes) {
  std::string out = "[";
  for (std::size_t i = 0; i < runes.size(); i++) {
    if (i) out += ' ';
    out += quoteRune(runes[i]);
  }
  return out + "]";
}

std::string setText(const std::shared_ptr<const CharSet>& s) {
  return s ? s->String() : std::string("<nil>");
}

// The first filled form wins, in the order string, character list, single character, so Char is
// printed only when the other two are empty.
std::string literalAfterLoopText(const LiteralAfterLoop& a) {
  std::string loop = setText(a.LoopSet);
  if (!a.String.empty())
    return fmt::format("string={} ignoreCase={} after loop set {}", base::Quote(a.String), a.StringIgnoreCase,
                       loop);
  if (!a.Chars.empty()) return fmt::format("chars={} after loop set {}", quoteRunes(a.Chars), loop);
  return fmt::format("char={} after loop set {}", quoteRune(a.Char), loop);
}

// Alternatives of one landmark are joined with a bar, and each shows its literal if it has one,
// else its set with the repeat bounds. The whitespace sets around it are printed only where
// present.
std::string landmarkChainText(const RequiredLandmarkChain& c) {
  std::string out = "leadingLoop=" + setText(c.LeadingLoopSet);
  for (std::size_t i = 0; i < c.Landmarks.size(); i++) {
    out += fmt::format(" landmark[{}]=", i);
    const auto& alts = c.Landmarks[i].Alternatives;
    for (std::size_t j = 0; j < alts.size(); j++) {
      const auto& a = alts[j];
      if (j) out += "|";
      if (!a.Literal.empty()) {
        out += "literal=" + base::Quote(runesText(a.Literal));
      } else if (a.Set) {
        out += fmt::format("set={} repeat={}..{}", a.Set->String(), a.MinRepeat, a.MaxRepeat);
      } else {
        out += "<empty>";
      }
      if (a.LeadingWhitespaceSet)
        out += fmt::format(" leadingWhitespace={} required={}", a.LeadingWhitespaceSet->String(),
                           a.RequireWhitespaceBefore);
      if (a.TrailingWhitespaceSet)
        out += fmt::format(" trailingWhitespace={} required={}", a.TrailingWhitespaceSet->String(),
                           a.RequireWhitespaceAfter);
    }
  }
  return out;
}

// Prints the most specific form known: listed characters before a range, and a range before the
// full set.
std::string fixedSetText(const FixedDistanceSet& s) {
  if (!s.Chars.empty()) return fmt::format("chars={} negated={}", quoteRunes(s.Chars), s.Negated);
  if (s.Range)
    return fmt::format("range={}-{} negated={}", quoteRune(s.Range->First), quoteRune(s.Range->Last),
                       s.Negated);
  if (s.Set) return "set=" + s.Set->String();
  return "set=<nil>";
}

}  // namespace

std::string FindOptimizations::Dump() const {
  std::string out = fmt::format("Find mode:  {}\n", String(FindMode));
  out += fmt::format("Min length: {}\n", MinRequiredLength);
  if (MaxPossibleLength > 0) out += fmt::format("Max length: {}\n", MaxPossibleLength);
  // The range tests below depend on the enumeration's order: 1-8 are leading anchors, 9-10
  // trailing anchors, 11-13 single prefixes and 14-15 prefix lists. A mode inserted among them
  // shifts these bounds.
  const auto m = int32_t(FindMode);
  if (m >= 1 && m <= 8) out += fmt::format("Anchor:     {}\n", LeadingAnchor);
  if (m == 9 || m == 10) out += fmt::format("Anchor:     {}\n", TrailingAnchor);
  if (m >= 11 && m <= 13) out += fmt::format("Prefix:     {}\n", base::Quote(LeadingPrefix));
  if (m == 14 || m == 15) {
    // The closing bracket is added by the format string after the loop.
    std::string list = "[";
    for (std::size_t i = 0; i < LeadingPrefixes.size(); i++) {
      if (i) list += ' ';
      list += base::Quote(LeadingPrefixes[i]);
    }
    out += fmt::format("Prefixes:   {}]\n", list);
  }
  if (FindMode == Mode::FixedDistanceChar_LeftToRight)
    out += fmt::format("Literal:    {} at distance {}\n", quoteRune(FixedDistanceLiteral.C),
                       FixedDistanceLiteral.Distance);
  if (FindMode == Mode::FixedDistanceString_LeftToRight)
    out += fmt::format("Literal:    {} at distance {}\n", base::Quote(FixedDistanceLiteral.S),
                       FixedDistanceLiteral.Distance);
  if (FindMode == Mode::LiteralAfterLoop_LeftToRight && LiteralAfterLoop)
    out += fmt::format("Literal:    {}\n", literalAfterLoopText(*LiteralAfterLoop));
  if (FindMode == Mode::RequiredLandmarkChain_LeftToRight && LandmarkChain)
    out += fmt::format("Landmarks:  {}\n", landmarkChainText(*LandmarkChain));
  // Not tied to a mode: whatever sets were stored are listed, and none are printed when the vector
  // is empty.
  for (std::size_t i = 0; i < FixedDistanceSets.size(); i++)
    out += fmt::format("Set[{}]:     distance={} {}\n", i, FixedDistanceSets[i].Distance,
                       fixedSetText(FixedDistanceSets[i]));
  return out;
}

}  // namespace zuv::matchwork::syntax
