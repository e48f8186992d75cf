// Every rewrite of the tree must keep what a pattern matches: each pattern finds the same
// first match with the same groups with the rewrites on and off, on texts that match and
// texts that nearly do.
#include <gtest/gtest.h>

#include "base/text.h"
#include "matchwork/syntax/parser.h"
#include "matchwork/syntax/tree_match_testutil.h"
#include "matchwork/syntax/tree_shape_testutil.h"
#include "matchwork/syntax/reduce_corpus_testdata.h"

namespace zuv::matchwork::syntax {
namespace {

std::u32string Runes(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    int len = 0;
    out += char32_t(base::DecodeRune(s, i, &len));
    i += std::size_t(std::max(len, 1));
  }
  return out;
}

std::string Show(const TreeMatcher::Groups& g) {
  if (g.empty()) return "no match";
  std::string s;
  for (auto [a, b] : g) s += "(" + std::to_string(a) + "," + std::to_string(b) + ")";
  return s;
}

TEST(ReduceCorpus, SameMatchesWithAndWithoutRewrites) {
  for (const auto& c : ReduceCorpus()) {
    std::unique_ptr<RegexTree> raw, reduced;
    {
      ScopedTreeOptimizations off(false);
      auto r = Parse(c.pattern, c.opts, false, false);
      ASSERT_TRUE(r.ok()) << c.pattern;
      raw = std::move(r.value());
    }
    auto r = Parse(c.pattern, c.opts, false, false);
    ASSERT_TRUE(r.ok()) << c.pattern;
    reduced = std::move(r.value());
    if (c.opts & RightToLeft) continue;  // the tree matcher reads left to right only
    for (const char* text : c.texts) {
      const std::u32string t = Runes(text);
      for (int start = 0; start <= int(t.size()); start++) {
        auto want = TreeMatcher::Find(raw->Root, t, raw->Captop, start);
        auto got = TreeMatcher::Find(reduced->Root, t, reduced->Captop, start);
        EXPECT_EQ(Show(got), Show(want)) << c.pattern << " on \"" << text << "\" from " << start << "\n"
                                         << Shape(reduced->Root);
      }
    }
  }
}

}  // namespace
}  // namespace zuv::matchwork::syntax
