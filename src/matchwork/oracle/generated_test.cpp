// Generated patterns over the syntax both dialects accept with the same meaning, searched
// by the engine (optimisations on and off) and by the reference matcher.
#include <gtest/gtest.h>

#include <random>

#include "matchwork/oracle/onig.h"
#include "matchwork/regexp.h"
#include "matchwork/syntax/optimizations.h"

namespace zuv::matchwork {
namespace {

// A random recursive grammar: alternations hold concatenations of quantified atoms, and group
// atoms hold alternations again. A generator is fully determined by its seed and flag, so a
// failing pattern comes up again on the next run with the same standard library.
class PatternGen {
 public:
  // With negatedCategories, class atoms also hold several negated categories: a class is
  // the union of its items, whatever their order.
  explicit PatternGen(uint32_t seed, bool negatedCategories = false)
      : rng_(seed), negatedCategories_(negatedCategories) {}

  // The group counts restart so that back-references are numbered within this pattern alone.
  std::string Next() {
    groups_ = 0;
    closed_ = 0;
    return Alt(3);
  }

 private:
  // Gives 0 to n - 1, so n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string Alt(int depth) {
    std::string s = Concat(depth);
    while (Pick(4) == 0) s += "|" + Concat(depth);
    return s;
  }
  std::string Concat(int depth) {
    std::string s;
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) s += Quantified(depth);
    return s;
  }
  std::string Quantified(int depth) {
    std::string atom = Atom(depth);
    // Escapes, back-references and lookarounds are returned without a quantifier. The groups "(?:"
    // and "(?>" pass this test and may be repeated, as may classes, which start with a bracket.
    if (atom.empty() || atom[0] == '\\' || atom.rfind("(?=", 0) == 0 || atom.rfind("(?!", 0) == 0 ||
        atom.rfind("(?<", 0) == 0)
      return atom;
    static const char* kQuants[] = {"*", "+", "?", "*?", "+?", "??", "{2}", "{1,3}", "{0,2}?", "*+", "++", "{2,}"};
    // The 12 is the length of kQuants and has to change with it.
    if (Pick(3) == 0) atom += kQuants[Pick(12)];
    return atom;
  }
  std::string Atom(int depth) {
    // Choices 0 to 6 are leaves and the rest recurse with a smaller depth, so at depth 0 only
    // leaves are left and the recursion ends.
    const int choice = depth > 0 ? Pick(14) : Pick(7);
    switch (choice) {
      case 0: case 1: case 2: return std::string(1, "abc"[Pick(3)]);
      case 3: {
        static const char* k[] = {"[ab]", "[^a]", "[a-c]", "."};
        // As a union, [\W\D] takes "a" because it is no digit, and refuses "1", which is both a
        // digit and a word character. An intersection would refuse "a" too.
        static const char* n[] = {"[\\W\\D]", "[\\D\\W]", "[\\S\\D]", "[\\P{L}\\P{N}]", "[\\P{N}\\P{L}]",
                                  "[\\W\\S]", "[a\\W\\D]", "[\\P{Lu}\\P{Ll}]", "[^\\W\\D]", "[\\d\\W\\S]"};
        if (negatedCategories_ && Pick(2) == 0) return n[Pick(10)];
        return k[Pick(4)];
      }
      case 4: { static const char* k[] = {"\\b", "\\B", "\\A", "\\z"}; return k[Pick(4)]; }
      // The count rises only after a group's body is written. Until then the choice falls back to
      // a plain "a", so the number never exceeds the groups opened so far.
      case 5: return closed_ > 0 ? "\\" + std::to_string(1 + Pick(closed_)) : "a";
      case 6: { static const char* k[] = {"(?<=a)", "(?<!b)", "(?<=ab)", "(?<!ca)"}; return k[Pick(4)]; }
      case 7: case 8: {
        ++groups_;
        std::string s = "(" + Alt(depth - 1) + ")";
        ++closed_;
        return s;
      }
      case 9: return "(?:" + Alt(depth - 1) + ")";
      case 10: return "(?=" + Alt(depth - 1) + ")";
      case 11: return "(?!" + Alt(depth - 1) + ")";
      default: return "(?>" + Alt(depth - 1) + ")";
    }
  }

  std::mt19937 rng_;
  bool negatedCategories_ = false;
  int groups_ = 0;
  int closed_ = 0;
};

std::vector<oracle::Span> Spans(const std::vector<CaptureIndex>& caps) {
  std::vector<oracle::Span> out;
  for (const auto& c : caps) out.push_back({static_cast<int>(c.RuneIndex), static_cast<int>(c.RuneLength)});
  return out;
}

// No spans at all means no match, which must read differently from an empty match such as "(0,0)".
std::string Show(const std::vector<oracle::Span>& spans) {
  if (spans.empty()) return "none";
  std::string s;
  for (const auto& sp : spans) s += "(" + std::to_string(sp.start) + "," + std::to_string(sp.length) + ")";
  return s;
}

void CompareWithReference(PatternGen gen, const char* alphabet) {
  const int letters = static_cast<int>(std::string_view(alphabet).size());
  std::mt19937 rng(7);
  int compared = 0;
  for (int p = 0; p < 400; ++p) {
    const std::string pattern = gen.Next();
    // The reference finds matches of (?<!ca)(?<!b)\z at the end of "bbbb": its
    // end-anchor search skips the lookbehinds, so such patterns are not compared.
    if (pattern.find("(?<") != std::string::npos && pattern.find("\\z") != std::string::npos) continue;
    auto ref = oracle::OnigRegex::Compile(pattern);
    // A pattern the reference accepts must also compile in the engine, so only a refusal by the
    // reference skips it.
    if (!ref.ok()) continue;  // outside what the reference accepts
    auto on = Compile(pattern);
    ASSERT_TRUE(on.ok()) << pattern << ": " << on.error().message();
    std::shared_ptr<Regexp> off;
    {
      // The guard lives just for this block, so the next pattern's first compile is optimised
      // again.
      syntax::NoOptimizations noOpt;
      auto r = Compile(pattern);
      ASSERT_TRUE(r.ok()) << pattern;
      off = *r;
    }
    for (int t = 0; t < 30; ++t) {
      std::vector<int32_t> text;
      const int len = std::uniform_int_distribution<int>(0, 8)(rng);
      for (int i = 0; i < len; ++i) text.push_back(alphabet[std::uniform_int_distribution<int>(0, letters - 1)(rng)]);
      std::vector<CaptureIndex> a, b;
      ASSERT_FALSE((*on)->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, nullptr, a)) << pattern;
      ASSERT_FALSE(off->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, nullptr, b)) << pattern;
      // The two engine builds are compared first, and a difference stops the run. A difference
      // from the reference is only recorded, so later texts still get compared.
      ASSERT_EQ(a, b) << pattern;
      std::vector<oracle::Span> want;
      ASSERT_FALSE((*ref)->Search(text, 0, want));
      for (auto& w : want)
        if (w.start < 0) w.length = 0;
      std::string shown(text.begin(), text.end());
      EXPECT_EQ(Show(Spans(a)), Show(want)) << pattern << " on \"" << shown << "\"";
      ++compared;
    }
  }
  // At 30 texts a pattern, at least 34 of the 400 patterns must get through the skips above.
  EXPECT_GT(compared, 1000);
}

TEST(GeneratedTest, EngineAgreesWithTheReference) { CompareWithReference(PatternGen(20261213), " abc"); }

// The digit, the capital and the dash give the negated categories runes on which they differ.
TEST(GeneratedTest, ClassesWithSeveralNegatedCategories) {
  CompareWithReference(PatternGen(20261214, true), " abc1A-");
}

}  // namespace
}  // namespace zuv::matchwork
