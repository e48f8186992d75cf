#include "matchwork/syntax/firstchar.h"

#include <gtest/gtest.h>

#include "matchwork/syntax/startpos_testutil.h"

namespace zuv::matchwork::syntax {
namespace {

using testing::ParseReduced;

TEST(FirstCharClassTest, LeadingTextWalk) {
  struct Case {
    const char* pattern;
    int answer;
    const char* cls;  // the class text when one is built
  };
  const Case cases[] = {
      {"a?b", 1, "[ab]"},   {"a?[^b]", 0, nullptr},  // a negated rune after a class already begun
      {"a?", -1, "[a]"},    {"[a-c]x|y", 1, "[a-cy]"}, {"[^a]|b", 0, nullptr}, {"(?:ab)*c", 1, "[ac]"},
      {"\\bfoo", 1, "[f]"}, {"(a)|\\1", 0, nullptr},   {"", -1, nullptr},
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern);
    ASSERT_TRUE(t) << c.pattern;
    std::optional<CharSet> cls;
    EXPECT_EQ(tryFindFirstCharClass(t->Root, cls), c.answer) << c.pattern;
    if (c.cls) {
      ASSERT_TRUE(cls) << c.pattern;
      EXPECT_EQ(cls->String(), c.cls) << c.pattern;
    }
  }
}

TEST(FirstCharClassTest, ProgramClass) {
  struct Case {
    const char* pattern;
    RegexOptions opts;
    const char* cls;  // null: no class
    bool caseInsensitive;
  };
  const Case cases[] = {
      {"a?b", 0, "[ab]", false},
      {"a*b*", 0, nullptr, false},
      {"[^ab]x|cy", 0, nullptr, false},
      {"(?=x)ab|c", 0, "[ac]", false},
      {"(?!x)y", 0, "[y]", false},
      {"\\1?x()", 0, "[\\x00-\\u10ffff]", false},  // a back reference may begin with anything
      {"(?(a)bc|de)", 0, "[bd]", false},
      {"(?(a)bc)", 0, nullptr, false},  // the missing branch matches empty
      {"(?:ab)?c", 0, "[ac]", false},
      {"^", 0, nullptr, false},
      {"cba", RightToLeft, "[a]", false},
  };
  for (const auto& c : cases) {
    auto t = ParseReduced(c.pattern, c.opts);
    ASSERT_TRUE(t) << c.pattern;
    auto p = getFirstCharsPrefix(t->Root);
    if (!c.cls) {
      EXPECT_FALSE(p) << c.pattern << ": " << p->PrefixSet.String();
      continue;
    }
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->PrefixSet.String(), c.cls) << c.pattern;
    EXPECT_EQ(p->CaseInsensitive, c.caseInsensitive) << c.pattern;
  }
}

TEST(FirstCharClassTest, ProgramClassOfHandBuiltNodes) {
  NodeArena arena;
  // Everything but an astral rune still holds the runes above it.
  RegexNode* notAstral = arena.NewCh(Notone, 0, 0x1F600);
  auto p = getFirstCharsPrefix(notAstral);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->PrefixSet.Contains(0x1F601));
  EXPECT_TRUE(p->PrefixSet.Contains('a'));
  EXPECT_FALSE(p->PrefixSet.Contains(0x1F600));

  // A case-insensitive rune adds its lower-case form.
  RegexNode* upper = arena.NewCh(One, IgnoreCase, 'Q');
  p = getFirstCharsPrefix(upper);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->CaseInsensitive);
  EXPECT_TRUE(p->PrefixSet.Contains('q'));

  // A childless concatenation matches the empty text: no class, and no fault.
  EXPECT_FALSE(getFirstCharsPrefix(arena.New(Concatenate, 0)));
}

}  // namespace
}  // namespace zuv::matchwork::syntax
