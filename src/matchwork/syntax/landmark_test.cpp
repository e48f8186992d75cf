#include "matchwork/syntax/landmark.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "matchwork/syntax/startpos_testutil.h"

namespace zuv::matchwork::syntax {
namespace {

using testing::ParseReduced;

std::string Describe(const RequiredLandmarkAlternative& a) {
  std::string out;
  if (a.LeadingWhitespaceSet) out += a.RequireWhitespaceBefore ? "ws+ " : "ws* ";
  if (!a.Literal.empty()) {
    std::string lit;
    for (int32_t r : a.Literal) base::AppendRune(lit, r);
    out += "\"" + lit + "\"";
  } else if (a.Set) {
    out += a.Set->String() + "{" + std::to_string(a.MinRepeat) + "," + std::to_string(a.MaxRepeat) + "}";
  }
  if (a.TrailingWhitespaceSet) out += a.RequireWhitespaceAfter ? " ws+" : " ws*";
  return out;
}

std::string Describe(const RequiredLandmarkChain& c) {
  std::string out;
  for (const auto& lm : c.Landmarks) {
    if (!out.empty()) out += " ; ";
    for (std::size_t i = 0; i < lm.Alternatives.size(); i++) {
      if (i) out += " | ";
      out += Describe(lm.Alternatives[i]);
    }
  }
  return out;
}

TEST(LandmarkChainTest, FromPatterns) {
  struct Case {
    const char* pattern;
    const char* chain;  // null: no chain
  };
  const Case cases[] = {
      {"[a-z]*=\\d{1,3};x", "\"=\" ; \";x\""},
      {"[a-z]*=x", nullptr},  // the literal is one node: too few children
      {"\\w+\\b(?:if|do) +\\(x", "\"if\" | \"do\" ; \"(x\""},
      {"\\w+\\b(:\\s+)([ab]{1,3})", "\":\" ws+ ; [ab]{1,3}"},
      {"\\w+x\\d+y", "\"x\" ; \"y\""},
      {"\\w+\\d+xy", nullptr},               // something unreadable before the first landmark
      {"\\w+x(?:a|\\d)y", "\"x\" ; \"y\""},  // an alternation with an unreadable branch is passed over
      {"\\w+ +:y", nullptr},                 // a run of spaces is no white-space class and no landmark
      {"\\w{2}x;y", nullptr},                // the leading loop is bounded
      {"x\\w+=;y", nullptr},                 // no leading loop
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern);
    ASSERT_TRUE(t) << c.pattern;
    auto chain = findRequiredLandmarkChain(t->Root);
    if (!c.chain) {
      EXPECT_FALSE(chain) << c.pattern << ": " << Describe(*chain);
      continue;
    }
    ASSERT_TRUE(chain) << c.pattern;
    EXPECT_EQ(Describe(*chain), c.chain) << c.pattern;
    ASSERT_TRUE(chain->LeadingLoopSet);
  }
  EXPECT_FALSE(findRequiredLandmarkChain(ParseReduced("[a-z]*=\\d{1,3};x", RightToLeft)->Root));
}

TEST(LandmarkChainTest, PassesOverTheBumpalongAfterTheLoop) {
  // The final optimisation puts an UpdateBumpalong after the leading loop; that makes
  // the four children a chain needs.
  auto t = ParseReduced("[a-z]*(\\s*=)(\\s*[0-7]{2})");
  ASSERT_TRUE(t);
  RegexNode* cat = t->Root->Children[0];
  ASSERT_EQ(cat->T, Concatenate);
  EXPECT_FALSE(findRequiredLandmarkChain(t->Root));
  cat->Children.insert(cat->Children.begin() + 1, t->arena->New(UpdateBumpalong, 0));
  auto chain = findRequiredLandmarkChain(t->Root);
  ASSERT_TRUE(chain);
  EXPECT_EQ(Describe(*chain), "ws* \"=\" ; ws* [0-7]{2,2}");
}

TEST(LandmarkChainTest, WhitespaceLoops) {
  struct Case {
    const char* pattern;
    RegexOptions opts;
    bool found;
    int64_t min;
  };
  const Case cases[] = {
      {"\\s*", 0, true, 0},          {"\\s+", 0, true, 1},
      {"\\s*", ECMAScript, true, 0}, {"[\\t\\n\\f\\r ]*", 0, true, 0},  // the RE2 white-space class
      {"\\s{1,4}", 0, false, 0},     {"[ ]*", 0, false, 0},
      {"\\S*", 0, false, 0},
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern, c.opts);
    ASSERT_TRUE(t) << c.pattern;
    auto ws = whitespaceLoop(t->Root);
    ASSERT_EQ(ws.has_value(), c.found) << c.pattern;
    if (ws) {
      EXPECT_EQ(ws->Min, c.min) << c.pattern;
    }
  }
}

}  // namespace
}  // namespace zuv::matchwork::syntax
