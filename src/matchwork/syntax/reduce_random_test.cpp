// Random small patterns over a small alphabet: the rewrites must never change the first
// match or its groups. Seeded, so a failure repeats.
#include <gtest/gtest.h>

#include <random>

#include "matchwork/syntax/parser.h"
#include "matchwork/syntax/tree_match_testutil.h"
#include "matchwork/syntax/tree_shape_testutil.h"

namespace zuv::matchwork::syntax {
namespace {

// Generates a random pattern, parses it once with the tree optimisations off and once with them
// on, and runs both trees over the same six random texts. The unreduced tree's group ranges are
// the expected result, compared as strings. Patterns and texts draw on one engine, so a run
// follows from its seed and the order of calls.
class PatternGen {
 public:
  explicit PatternGen(uint32_t seed) : rng_(seed) {}

  std::string Pattern() {
    groups_ = 0;
    return Alt(3);
  }
  std::u32string Text() {
    // Eight runes, so Pick(8) never reaches the terminator; a and b stand twice to come up more
    // often.
    static const char32_t kAlphabet[] = U"aabbc !\n";
    std::u32string t;
    const int n = Pick(7);
    for (int i = 0; i < n; i++) t += kAlphabet[Pick(8)];
    return t;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string Alt(int depth) {
    std::string s = Seq(depth);
    while (Pick(4) == 0) s += "|" + Seq(depth);
    return s;
  }
  // May return an empty string, which gives empty branches and empty groups.
  std::string Seq(int depth) {
    std::string s;
    const int n = Pick(4);
    for (int i = 0; i < n; i++) s += Quantified(depth);
    return s;
  }
  std::string Quantified(int depth) {
    std::string atom = Atom(depth);
    static const char* const kQuant[] = {"", "", "", "*", "+", "?", "{2}", "{1,3}", "{2,}", "{0,2}"};
    std::string q = kQuant[Pick(10)];
    // These zero-width atoms stay bare, while groups, lookarounds included, can be repeated. After
    // "ab" a quantifier binds to the b alone: "ab" and "*" give ab*.
    if (q.empty() || atom == "\\b" || atom == "\\B" || atom == "$" || atom == "^") return atom;
    if (Pick(3) == 0) q += "?";
    return atom + q;
  }
  std::string Atom(int depth) {
    static const char* const kLeaf[] = {"a", "b", "c", "a", "b", "[ab]", "[^a]", "[a-c]", "\\w", "\\W",
                                        "\\b", "\\B", "$", "^", "!", "ab", "[bc]"};
    // Depth 0 allows only leaves and back references, which ends the recursion.
    if (depth == 0 || Pick(3) != 0) {
      if (groups_ > 0 && Pick(12) == 0) return "\\" + std::to_string(1 + Pick(groups_));
      return kLeaf[Pick(17)];
    }
    switch (Pick(6)) {
      case 0:
        // Counted before its body is generated, so a reference inside the group can name the group
        // itself.
        return "(" + (groups_++, Alt(depth - 1)) + ")";
      case 1:
        return "(?>" + Alt(depth - 1) + ")";
      case 2:
        return "(?=" + Alt(depth - 1) + ")";
      case 3:
        return "(?!" + Alt(depth - 1) + ")";
      default:
        return "(?:" + Alt(depth - 1) + ")";
    }
  }

  std::mt19937 rng_;
  int groups_ = 0;
};

std::string ShowRanges(const TreeMatcher::Groups& g) {
  if (g.empty()) return "no match";
  std::string s;
  for (auto [a, b] : g) s += "(" + std::to_string(a) + "," + std::to_string(b) + ")";
  return s;
}

TEST(ReduceCorpus, RandomPatterns) {
  PatternGen gen(getenv("SEED") ? uint32_t(atoi(getenv("SEED"))) : 20261213u);
  int failures = 0;
  for (int i = 0; i < (getenv("SEED") ? 40000 : 3000) && failures < 5; i++) {
    const std::string p = gen.Pattern();
    std::unique_ptr<RegexTree> raw;
    {
      // Lasts to the end of this block, so the second parse below runs with the rewrites on.
      ScopedTreeOptimizations off(false);
      auto r = Parse(p, 0, false, false);
      if (!r.ok()) continue;  // e.g. a reference to a later group
      raw = std::move(r.value());
    }
    auto r = Parse(p, 0, false, false);
    ASSERT_TRUE(r.ok()) << p;
    auto reduced = std::move(r.value());
    for (int k = 0; k < 6; k++) {
      const std::u32string t = gen.Text();
      auto want = ShowRanges(TreeMatcher::Find(raw->Root, t, raw->Captop));
      auto got = ShowRanges(TreeMatcher::Find(reduced->Root, t, reduced->Captop));
      if (got != want) {
        std::string text;
        for (char32_t c : t) text += char(c);
        ADD_FAILURE() << p << " on \"" << text << "\": " << got << " want " << want << "\n"
                      << Shape(reduced->Root) << "\n" << Shape(raw->Root);
        failures++;
        // One mismatch per pattern is enough: the limit of five then counts distinct iterations,
        // not texts.
        break;
      }
    }
  }
}

}  // namespace
}  // namespace zuv::matchwork::syntax
