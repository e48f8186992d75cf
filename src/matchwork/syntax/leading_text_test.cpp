#include "matchwork/syntax/firstchar.h"
#include "matchwork/syntax/prefix.h"

#include <gtest/gtest.h>

#include "matchwork/syntax/parser.h"

namespace zuv::matchwork::syntax {
namespace {

std::unique_ptr<RegexTree> ParseLeading(std::string_view pattern, RegexOptions opts = 0) {
  auto r = Parse(pattern, opts, false, false);
  EXPECT_TRUE(r.ok()) << pattern;
  return r.ok() ? std::move(r.value()) : nullptr;
}

TEST(LeadingText, Prefix) {
  struct Case {
    const char* pattern;
    std::string prefix;
    RegexOptions opts = 0;
  } cases[] = {
      {"(?:a){40}[ab]", std::string(32, 'a')},  // a rune loop gives at most 32
      {"a{40}[ab]", std::string(40, 'a')},      // a{40} is a 40-rune literal
      {"a{3}[ab]", "aaa"},
      {"a+b", ""},  // the loop is atomic after the final optimisation
      {"a+[ab]", "a"},
      {"abc|(a)|abd", "a"},
      {"x\u00e9|x\u00e8", "x"},  // never part of a character
      {"(ab){2}c", "ababc"},
      {"(a[bc]){2}d", "a"},
      {"(?:ab){5}", "abababab"},  // four passes, then stop
      {"\\bfoo(?=x)bar", "foobar"},
      {"ab|cd", ""},
      {"[ab]c", ""},
      {"abc", "abc", RightToLeft},  // the literal itself, but nothing after it
      {"(?i)abc", ""},
      {"(?:ab)?c", ""},
  };
  for (const auto& c : cases) {
    auto t = ParseLeading(c.pattern, c.opts);
    ASSERT_TRUE(t);
    EXPECT_EQ(findPrefix(t->Root), c.prefix) << c.pattern;
  }
}

TEST(LeadingText, CaseInsensitivePrefix) {
  struct Case {
    const char* pattern;
    std::string prefix;
  } cases[] = {
      {"[Hh][Ee][Ll][Ll][Oo]", "hello"},
      {"(?i)hello world", "hello world"},
      {"(?i)\\bab", "ab"},
      {"(?i)(?:ab)+", "ab"},
      {"(?i)(?:ab)*", ""},
      {"(?i)a", ""},                // one rune is too short
      {"(?i)k", ""},                // k folds with the Kelvin sign: not ASCII-only
      {"[Aa]1", "a1"},
  };
  for (const auto& c : cases) {
    auto t = ParseLeading(c.pattern);
    ASSERT_TRUE(t);
    EXPECT_EQ(findPrefixOrdinalCaseInsensitive(t->Root), c.prefix) << c.pattern;
  }
  auto hello = ParseLeading("[Hh][Ee][Ll][Ll][Oo]");
  EXPECT_EQ(findPrefix(hello->Root), "");
}

TEST(LeadingText, PrefixList) {
  using List = std::vector<std::string>;
  struct Case {
    const char* pattern;
    std::optional<List> prefixes;
  } cases[] = {
      {"[ab]c", List{"ac", "bc"}},
      {"[ab]{2}", List{"aa", "ba", "ab", "bb"}},
      {"x[a-q]", std::nullopt},  // 17 runes
      {"x[a-p]", List{"xa", "xb", "xc", "xd", "xe", "xf", "xg", "xh", "xi", "xj", "xk", "xl", "xm", "xn", "xo", "xp"}},
      {"ab|cd", List{"ab", "cd"}},
      {"a|bc", std::nullopt},  // an entry of one byte
      {"a+b", std::nullopt},
      {"(?:ab|cd)(?:ef|gh)", List{"ab", "cd"}},  // an alternation ends the walk
      {"x(?:ab|cd)", List{"xab", "xcd"}},
      {"abcdefghij", List{"abcdefghij"}},
      {"[^a]b", std::nullopt},
      {"(?:ab|)c", std::nullopt},  // an empty branch
      {"abc", std::nullopt},       // right to left, below
  };
  for (const auto& c : cases) {
    auto t = ParseLeading(c.pattern, std::string_view(c.pattern) == "abc" ? RightToLeft : 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(findPrefixes(t->Root), c.prefixes) << c.pattern;
  }
}

TEST(LeadingText, FirstCharClass) {
  struct Case {
    const char* pattern;
    int answer;
    const char* in;   // runes the class must hold
    const char* out;  // runes it must not
  } cases[] = {
      {"a?b", 1, "ab", "c"},
      {"a?[^b]", 0, "", ""},
      {"a?", -1, "a", "b"},
      {"[^b]x", 1, "ac", "b"},
      {"(?:ab|c*d)", 1, "acd", "b"},
      {"\\bfoo", 1, "f", "o"},
      {"(a)\\1", 1, "a", "b"},
      {"\\1?(a)", 0, "", ""},
      {"(?:x|)y", 1, "xy", "z"},
      {"\\X", 0, "", ""},
      {"ba", 1, "a", "b", },  // right to left reads the last rune
  };
  for (const auto& c : cases) {
    auto t = ParseLeading(c.pattern, std::string_view(c.pattern) == "ba" ? RightToLeft : 0);
    ASSERT_TRUE(t);
    std::optional<CharSet> cls;
    EXPECT_EQ(tryFindFirstCharClass(t->Root, cls), c.answer) << c.pattern;
    if (c.answer == 0) continue;
    ASSERT_TRUE(cls) << c.pattern;
    for (const char* p = c.in; *p; p++) EXPECT_TRUE(cls->Contains(*p)) << c.pattern << " " << *p;
    for (const char* p = c.out; *p; p++) EXPECT_FALSE(cls->Contains(*p)) << c.pattern << " " << *p;
  }
}

TEST(LeadingText, CommonPrefixLen) {
  EXPECT_EQ(commonPrefixLen("", "abc"), 0u);
  EXPECT_EQ(commonPrefixLen("abcdefghijkl", "abcdefghijXl"), 10u);
  EXPECT_EQ(commonPrefixLen("abcdefgh", "abcdefgh"), 8u);
  EXPECT_EQ(commonPrefixLen("abcdefgh1", "abcdefgh"), 8u);
  EXPECT_EQ(commonPrefixLen("Xbcdefgh1", "abcdefgh"), 0u);
}

}  // namespace
}  // namespace zuv::matchwork::syntax
