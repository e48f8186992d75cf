// The start-position aids may only rule out positions where no match can start. A small
// tree-walking reference matcher finds every start of random patterns over random
// texts; each aid must accept every one of them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "base/text.h"
#include "matchwork/syntax/find_optimizations.h"
#include "matchwork/syntax/firstchar.h"
#include "matchwork/syntax/prefix.h"
#include "matchwork/syntax/prefix_bm.h"
#include "matchwork/syntax/startpos_testutil.h"
#include "matchwork/syntax/unicode.h"

namespace zuv::matchwork::syntax {
namespace {

using testing::ParseReduced;

// Backtracking existence test over the tree; gives up (exhausted) past a step budget.
class RefMatcher {
 public:
  // Keeps only a view, so the text must outlive the matcher.
  explicit RefMatcher(std::u32string_view text) : t_(text) {}
  // Stays set once the step budget is spent; MatchAt resets the step count but not this flag. A
  // negative lookahead turns the false of an exhausted run into success, so a true from MatchAt
  // counts only while this is still false.
  bool exhausted = false;

  // Tells whether some match starts at pos. The outermost continuation accepts whatever end it is
  // given, so the length of the match is not reported. The step budget is renewed for each start
  // position.
  bool MatchAt(const RegexNode* root, int pos) {
    steps_ = 0;
    return m(root, pos, [](int) { return true; });
  }

 private:
  using K = std::function<bool(int)>;
  int len() const { return int(t_.size()); }
  // Positions outside the text count as non-word, which lets the boundary tests ask about pos - 1
  // at 0 and about pos at the end of the text.
  bool word(int i) const { return i >= 0 && i < len() && IsWordChar(int32_t(t_[std::size_t(i)])); }
  // Does no range check; callers compare against len() first.
  int32_t at(int i) const { return int32_t(t_[std::size_t(i)]); }

  bool runeOk(const RegexNode* n, int32_t r) const {
    if (n->IsOneFamily()) return r == n->Ch;
    if (n->IsNotoneFamily()) return r != n->Ch;
    return n->Set && n->Set->Contains(r);
  }

  // Matches child i with the remaining children packed into its continuation. When a later child
  // fails, the false returns into child i, which then tries its next alternative; this is the
  // whole backtracking mechanism.
  bool seq(const RegexNode* n, std::size_t i, int pos, const K& k) {
    if (i == n->Children.size()) return k(pos);
    return m(n->Children[i], pos, [&](int p) { return seq(n, i + 1, p, k); });
  }

  // count is the number of finished passes. With {2,3} the rest of the pattern is first tried at
  // count 2, and at count 3 no further pass is started.
  bool rep(const RegexNode* n, int64_t count, int pos, const K& k) {
    if (count >= n->M && k(pos)) return true;
    if (count >= n->N) return false;
    return m(n->Children[0], pos, [&](int p) {
      // Without this a body that can match nothing would recurse at the same position until the
      // budget ran out. Below the minimum an empty pass still counts, so {2,} over an empty body
      // gets its two passes and the third is refused.
      if (p == pos && count >= n->M) return false;  // an empty pass changes nothing
      return rep(n, count + 1, p, k);
    });
  }

  // True when n matches at pos and k accepts the position where it ends. Each success goes through
  // k, so a node can offer several ends one after another until k takes one.
  bool m(const RegexNode* n, int pos, const K& k) {
    // Counts node visits, which bounds patterns whose backtracking grows exponentially.
    if (++steps_ > 200000) exhausted = true;
    if (exhausted) return false;
    switch (n->T) {
      case One:
      case Notone:
      case NodeType::Set:
        return pos < len() && runeOk(n, at(pos)) && k(pos + 1);
      case Multi:
        // Checked before the comparison so that at() stays inside the text.
        if (pos + int(n->Str.size()) > len()) return false;
        for (std::size_t i = 0; i < n->Str.size(); i++)
          if (at(pos + int(i)) != n->Str[i]) return false;
        return k(pos + int(n->Str.size()));
      case Oneloop:
      case Onelazy:
      case Notoneloop:
      case Notonelazy:
      case Setloop:
      case Setlazy:
      case OneloopAtomic:
      case NotoneloopAtomic:
      case SetloopAtomic: {
        int64_t c = 0;
        while (c < n->N && pos + c < len() && runeOk(n, at(pos + int(c)))) c++;
        if (c < n->M) return false;
        bool atomic = n->T == OneloopAtomic || n->T == NotoneloopAtomic || n->T == SetloopAtomic;
        // c is the longest run the limit N allows. For a{1,3} over "aaaa" c is 3 and the ends 3, 2
        // and 1 are offered; the atomic kinds offer 3 alone and never give a rune back.
        for (int64_t i = c; i >= (atomic ? c : n->M); i--)
          if (k(pos + int(i))) return true;
        return false;
      }
      case Bol:
        return (pos == 0 || at(pos - 1) == '\n') && k(pos);
      case Eol:
        return (pos == len() || at(pos) == '\n') && k(pos);
      // The matcher has no scan start of its own, so Start means the beginning of the text, as
      // Beginning does.
      case Beginning:
      case Start:
        return pos == 0 && k(pos);
      // Holds at the very end and before a final newline: for "a\n" at positions 1 and 2.
      case EndZ:
        return (pos == len() || (pos == len() - 1 && at(pos) == '\n')) && k(pos);
      case End:
        return pos == len() && k(pos);
      case Boundary:
        return word(pos - 1) != word(pos) && k(pos);
      case Nonboundary:
        return word(pos - 1) == word(pos) && k(pos);
      case Empty:
      case UpdateBumpalong:
        return k(pos);
      case Nothing:
        return false;
      case Concatenate:
        return seq(n, 0, pos, k);
      case Alternate:
        for (const RegexNode* c : n->Children)
          if (m(c, pos, k)) return true;
        return false;
      // Spans are not recorded, so a capture acts like a plain group and one without children
      // matches the empty text.
      case Capture:
      case Group:
        return n->Children.empty() ? k(pos) : m(n->Children[0], pos, k);
      // The inner continuation stops the body at its first success. The rest then runs once from
      // that end, and if it fails the body is not asked for another.
      case Atomic: {
        int end = -1;
        if (!m(n->Children[0], pos, [&](int p) {
              end = p;
              return true;
            }))
          return false;
        return k(end);
      }
      case PosLook:
      // The body runs under its own accepting continuation and the rest resumes at pos, so a
      // lookahead consumes nothing.
      case NegLook: {
        bool found = m(n->Children[0], pos, [](int) { return true; });
        return found == (n->T == PosLook) && k(pos);
      }
      case Loop:
      case Lazyloop:
        return rep(n, 0, pos, k);
      // A construct newly added to PatternGen needs a case above. Until then the test fails here
      // by name, and the exhausted flag stops the text from being judged.
      default:
        ADD_FAILURE() << "reference matcher lacks " << NodeTypeName(n->T);
        exhausted = true;
        return false;
    }
  }

  std::u32string_view t_;
  int steps_ = 0;
};

// Builds random patterns and texts from one seeded engine. Both draw from the same stream, so an
// extra draw anywhere changes all that follows, including which patterns a given seed covers.
class PatternGen {
 public:
  explicit PatternGen(uint32_t seed) : rng_(seed) {}
  std::string Pattern() { return alt(0); }
  std::u32string Text() {
    // The runes overlap the atoms of the patterns so that matches are common; the newline
    // exercises the line anchors, and U'A' and U'é' the case and non-ASCII paths.
    static const char32_t kRunes[] = {U'a', U'b', U'c', U'=', U';', U' ', U'1', U'\n', U'A', U'é'};
    // The length runs from 0 to 11, so empty texts occur too.
    std::u32string s(std::size_t(pick(12)), U'a');
    for (auto& r : s) r = kRunes[pick(int(std::size(kRunes)))];
    return s;
  }

 private:
  // Uniform over 0 to n - 1; n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Each further branch has a chance of one in five, and at depth 3 there is only a single branch.
  std::string alt(int depth) {
    std::string out = cat(depth);
    while (depth < 3 && pick(5) == 0) out += "|" + cat(depth);
    return out;
  }
  std::string cat(int depth) {
    std::string out;
    int n = 1 + pick(4);
    for (int i = 0; i < n; i++) out += quantified(depth);
    return out;
  }
  std::string quantified(int depth) {
    std::string a = atom(depth);
    // The empty entries are repeated to leave a quarter of the picks without a quantifier.
    static const char* kQuant[] = {"", "", "", "*", "+", "?", "{2}", "{1,3}", "{0,2}", "*?", "+?", "{3,}"};
    // Anchors and boundaries go out without a quantifier. The class [^a] starts with a bracket and
    // is not caught here, nor are \d, \w and \s.
    if (a.front() == '^' || a.front() == '$' || (a.size() > 1 && a[0] == '\\' && strchr("AzZbBG", a[1])))
      return a;
    return a + kQuant[pick(int(std::size(kQuant)))];
  }
  std::string atom(int depth) {
    static const char* kAtoms[] = {"a",   "b",   "c",   "=",  ";",     " ",    "é", "[ab]", "[^a]",
                                   "\\d", "\\w", "\\s", ".",  "[a-c]", "^",    "$", "\\b",  "\\B",
                                   "\\A", "\\z", "\\Z", "ab", "=;",    "[=;]", "A", "\\G"};
    // Values below 26 index kAtoms, and the 8 above them choose a group form. Both limits must
    // follow the size of the array. Groups are offered only below depth 3, which ends the
    // recursion.
    int r = pick(depth < 3 ? 34 : 26);
    if (r < 26) return kAtoms[r];
    switch (r) {
      case 26:
      case 27:
        return "(" + alt(depth + 1) + ")";
      case 28:
      case 29:
        return "(?:" + alt(depth + 1) + ")";
      case 30:
        return "(?=" + alt(depth + 1) + ")";
      case 31:
        return "(?!" + alt(depth + 1) + ")";
      case 32:
        return "(?>" + alt(depth + 1) + ")";
      default:
        return "(?i:" + alt(depth + 1) + ")";
    }
  }
  std::mt19937 rng_;
};

// Compares the runes of a UTF-8 literal with the text from pos on. An empty literal is accepted
// everywhere, so an analysis that found no literal restricts nothing.
bool startsWith(std::u32string_view text, int pos, std::string_view utf8, bool asciiIgnoreCase = false) {
  std::size_t i = 0;
  int p = pos;
  while (i < utf8.size()) {
    int len = 0;
    int32_t r = base::DecodeRune(utf8, i, &len);
    // Advances by at least one byte, so a decoder length of 0 cannot stall the loop.
    i += std::size_t(std::max(len, 1));
    if (p >= int(text.size())) return false;
    int32_t c = int32_t(text[std::size_t(p++)]);
    // Only ASCII pairs may differ in case; other runes must be equal even with the flag set.
    if (asciiIgnoreCase && c < 128 && r < 128 && std::tolower(c) == std::tolower(r)) continue;
    if (c != r) return false;
  }
  return true;
}

// A case-insensitive set may hold just the lower-case form, so the rune is tried as it is and then
// lowered: 'A' passes a set that holds 'a'.
bool fold(bool ci, const CharSet& s, int32_t r) {
  return s.Contains(r) || (ci && s.Contains(SimpleLower(r)));
}

// Checks every aid against one match start; returns a description of the aid that
// refused it, or an empty text.
std::string refusal(const RegexNode* root, const FindOptimizations& f, std::u32string_view text, int pos) {
  const int len = int(text.size());
  // This aid and the next both need a rune at pos, so they refuse a start at the end of the text.
  // A true match there means the pattern can be empty and no such aid should exist.
  if (auto p = getFirstCharsPrefix(root);
      p && (pos >= len || !fold(p->CaseInsensitive, p->PrefixSet, int32_t(text[pos]))))
    return "first-character class " + p->PrefixSet.String();
  std::optional<CharSet> cls;
  // The class is read only when the result is 1.
  if (tryFindFirstCharClass(root, cls) == 1 && (pos >= len || !cls->Contains(int32_t(text[pos]))))
    return "leading class " + cls->String();
  if (auto p = getPrefix(root)) {
    // A null result means there is no prefix searcher to check.
    auto bm = newBmPrefix(p->PrefixStr, p->CaseInsensitive, false);
    if (bm && !bm->IsMatch(std::vector<int32_t>(text.begin(), text.end()), pos, 0, len))
      return "literal prefix " + bm->String();
  }
  if (std::string p = findPrefix(root); !startsWith(text, pos, p)) return "leading literal " + p;
  if (std::string p = findPrefixOrdinalCaseInsensitive(root); !startsWith(text, pos, p, true))
    return "case-insensitive literal " + p;
  // The entries are alternatives, so one that fits is enough.
  if (auto list = findPrefixes(root)) {
    bool any = false;
    for (const auto& e : *list) any = any || startsWith(text, pos, e);
    if (!any) return "literal list";
  }
  // The sets apply together: a start at 3 with a set at distance 2 needs text[5] to exist and
  // belong to it.
  for (const auto& s : findFixedDistanceSets(root)) {
    int q = pos + s.Distance;
    if (q >= len || !s.Set->Contains(int32_t(text[q]))) return "fixed-distance set " + s.Set->String();
  }
  switch (getAnchors(root)) {
    case anchor::Beginning:
    case anchor::Start:
      if (pos != 0) return "anchor flag";
      break;
    case anchor::Bol:
      if (pos != 0 && text[pos - 1] != '\n') return "anchor flag";
      break;
    default:
      break;
  }
  using M = FindNextStartingPositionMode;
  // Unlike the checks above, which run the analyses afresh, this one tests the data stored in f
  // for the mode it chose.
  switch (f.FindMode) {
    case M::LeadingAnchor_LeftToRight_Beginning:
    case M::LeadingAnchor_LeftToRight_Start:
      if (pos != 0) return "find mode " + String(f.FindMode);
      break;
    case M::TrailingAnchor_FixedLength_LeftToRight_End:
      // The match length is fixed, so the start follows from the end: with 10 runes and a length
      // of 3 only position 7 can start a match.
      if (pos != len - f.MinRequiredLength) return "find mode " + String(f.FindMode);
      break;
    case M::TrailingAnchor_FixedLength_LeftToRight_EndZ:
      // The second position allows for a final newline after the match, one rune earlier than the
      // first.
      if (pos != len - f.MinRequiredLength && pos != len - 1 - f.MinRequiredLength) return "find mode EndZ";
      break;
    case M::LeadingString_LeftToRight:
      if (!startsWith(text, pos, f.LeadingPrefix)) return "find mode " + String(f.FindMode);
      break;
    case M::LeadingString_OrdinalIgnoreCase_LeftToRight:
      if (!startsWith(text, pos, f.LeadingPrefix, true)) return "find mode " + String(f.FindMode);
      break;
    case M::FixedDistanceChar_LeftToRight: {
      int q = pos + f.FixedDistanceLiteral.Distance;
      if (q >= len || int32_t(text[q]) != f.FixedDistanceLiteral.C) return "find mode " + String(f.FindMode);
      break;
    }
    case M::FixedDistanceString_LeftToRight: {
      int q = pos + f.FixedDistanceLiteral.Distance;
      if (q > len || !startsWith(text, q, f.FixedDistanceLiteral.S)) return "find mode " + String(f.FindMode);
      break;
    }
    case M::LeadingSet_LeftToRight:
    case M::FixedDistanceSets_LeftToRight:
      for (const auto& s : f.FixedDistanceSets) {
        int q = pos + s.Distance;
        if (q >= len || !s.Set->Contains(int32_t(text[q]))) return "find mode " + String(f.FindMode);
      }
      break;
    case M::LiteralAfterLoop_LeftToRight: {
      // The literal follows a run of the loop's set that begins at the match start.
      const auto& a = *f.LiteralAfterLoop;
      // q stops at the first rune outside the loop's set and the literal must stand there. For the
      // set [ab] and '=', the text "abba=" gives q = 4.
      int q = pos;
      while (q < len && a.LoopSet->Contains(int32_t(text[q]))) q++;
      bool ok = false;
      // The literal comes in one of three forms, tested in this order: a string, a choice of
      // runes, or the single rune Char when the other two are empty.
      if (!a.String.empty()) {
        ok = startsWith(text, q, a.String, a.StringIgnoreCase);
      } else if (!a.Chars.empty()) {
        ok = q < len && std::find(a.Chars.begin(), a.Chars.end(), int32_t(text[q])) != a.Chars.end();
      } else {
        ok = q < len && int32_t(text[q]) == a.Char;
      }
      if (!ok) return "find mode " + String(f.FindMode);
      break;
    }
    default:
      break;
  }
  return "";
}

// Each generated pattern is analysed in two tree forms, as the parser delivers it and as
// ParseReduced shapes it. Starts are found on the parser's tree and both analyses must accept
// them.
TEST(StartPositionSoundnessTest, AidsAcceptEveryMatchStart) {
  PatternGen gen(20261213);
  int checkedStarts = 0;
  for (int round = 0; round < 4000; round++) {
    std::string pattern = gen.Pattern();
    auto parsed = Parse(pattern, 0, false, false);
    // Random patterns the parser rejects are skipped before a text is drawn for them.
    if (!parsed.ok()) continue;
    auto reduced = ParseReduced(pattern);
    ASSERT_TRUE(reduced) << pattern;
    // Simplify reshapes the tree after Parse has returned, so its analysis is computed anew.
    auto reducedAnalysis = newFindOptimizations(*reduced, 0, false, false);
    for (int t = 0; t < 6; t++) {
      std::u32string text = gen.Text();
      // A fresh matcher per text also clears the exhausted flag.
      RefMatcher ref(text);
      // The end of the text is included because an empty match can start there.
      for (int pos = 0; pos <= int(text.size()); pos++) {
        if (!ref.MatchAt((*parsed)->Root, pos)) continue;
        if (ref.exhausted) break;
        checkedStarts++;
        std::string why = refusal((*parsed)->Root, *(*parsed)->FindOptimizations, text, pos);
        ASSERT_EQ(why, "") << "pattern " << pattern << " refused a match at " << pos;
        why = refusal(reduced->Root, *reducedAnalysis, text, pos);
        ASSERT_EQ(why, "") << "reduced pattern " << pattern << " refused a match at " << pos;
      }
    }
  }
  // Guards against a run that passes because hardly any match was found.
  EXPECT_GT(checkedStarts, 1000);
}

}  // namespace
}  // namespace zuv::matchwork::syntax
