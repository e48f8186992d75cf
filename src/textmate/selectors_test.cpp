/*
 * Exercises selector parsing, matching and scope classification through the public functions
 * alone. Malformed selectors are expected to yield a definite set of matchers, not an error, so
 * many cases pin down what half-written text means.
 */
#include "textmate/selectors.h"

#include <gtest/gtest.h>

namespace zuv::textmate {
namespace {

using Scopes = std::vector<std::string>;

TEST(SelectorTest, AlternativesWithPriorities) {
  // The comma separates two matchers, and "L:" affects only the one it precedes.
  auto m = createScopeMatchers("source.js meta.tag, L:text.html -comment");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].priority, 0);
  EXPECT_EQ(m[1].priority, -1);
  // The unmatched "x" is skipped, and "meta.tag" accepts the longer "meta.tag.open".
  EXPECT_TRUE(m[0].matcher(Scopes{"source.js", "x", "meta.tag.open"}));
  EXPECT_FALSE(m[0].matcher(Scopes{"meta.tag", "source.js"}));
  EXPECT_TRUE(m[1].matcher(Scopes{"text.html.basic", "string"}));
  // The path matches, but the negated operand of the same conjunction rejects "comment.block".
  EXPECT_FALSE(m[1].matcher(Scopes{"text.html.basic", "comment.block"}));
  EXPECT_FALSE(m[1].matcher(Scopes{"source.js"}));
}

TEST(SelectorTest, Table) {
  struct Case {
    const char* selector;
    size_t count;
    Scopes scopes;
    bool want;  // of the first matcher
  };
  // The first two rows show that a top-level "|" ends the parse, while the parenthesised rows show
  // it as a real alternative.
  const Case cases[] = {
      {"source.js | text.html", 1, {"text.html"}, false},
      {"source.js | text.html", 1, {"source.js"}, true},
      {"(source.js | text.html)", 1, {"text.html"}, true},
      {"(source.js, text.html)", 1, {"text.html"}, true},
      {"(a |)", 1, {"zzz"}, true},  // trailing "|" adds a conjunction accepting all
      {"(a", 1, {"a"}, true},       // missing ")" tolerated
      {"a b", 1, {"b", "a"}, false},
      {"a b", 1, {"a", "x", "b"}, true},
      {"-comment", 1, {}, true},
      {"-comment", 1, {"source", "comment.line"}, false},
      {"-", 1, {"x"}, false},  // "-" without operand accepts nothing
      {"| a", 1, {"zzz"}, true},
      {"x: source.js", 1, {"source.js"}, true},
      {"R:source.js", 1, {"source.js"}, true},
      {"a, b", 2, {"b"}, false},
      {"a ) b", 1, {"a"}, true},  // trailing text ignored
      {"Lsource", 1, {"Lsource"}, true},
      {"", 0, {}, false},
      {"   ", 0, {}, false},
  };
  for (const auto& c : cases) {
    auto m = createScopeMatchers(c.selector);
    ASSERT_EQ(m.size(), c.count) << c.selector;
    // With no matchers there is no m[0] to call, so want is unused in those rows.
    if (c.count) {
      EXPECT_EQ(m[0].matcher(c.scopes), c.want) << c.selector;
    }
  }
  EXPECT_EQ(createScopeMatchers("x: a")[0].priority, 0);
  EXPECT_EQ(createScopeMatchers("R:a")[0].priority, 1);
  // The table calls only the first matcher; this covers a later one.
  EXPECT_TRUE(createScopeMatchers("a, b")[1].matcher(Scopes{"b"}));
}

TEST(SelectorTest, ScopesMatch) {
  EXPECT_TRUE(scopesMatch("string", "string.quoted.double"));
  EXPECT_TRUE(scopesMatch("string", "string"));
  EXPECT_FALSE(scopesMatch("string", "strings"));
  EXPECT_FALSE(scopesMatch("string", "meta.string"));
}

TEST(SelectorTest, DeepNestingIsCapped) {
  // The cap of 1000 is reached long before the "a", yet one matcher must still come back.
  std::string deep(100000, '(');
  auto m = createScopeMatchers(deep + "a");
  ASSERT_EQ(m.size(), 1u);
  // The result is ignored: the point is that evaluating the capped tree returns without exhausting
  // the stack.
  m[0].matcher(Scopes{"a"});
  std::string negs;
  // Negation recurses by another route than parentheses, so it needs its own check against the
  // cap.
  for (int i = 0; i < 5000; i++) negs += "- ";
  m = createScopeMatchers(negs + "a");
  ASSERT_EQ(m.size(), 1u);
  m[0].matcher(Scopes{"a"});
  // Within the cap, nesting works as usual.
  std::string ok = std::string(999, '(') + "a" + std::string(999, ')');
  // 999 levels stay under the cap, so "a" is really parsed and "b" is rejected.
  m = createScopeMatchers(ok);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(m[0].matcher(Scopes{"a"}));
  EXPECT_FALSE(m[0].matcher(Scopes{"b"}));
}

TEST(CategoryTest, ClassifyScopes) {
  struct Case {
    Scopes scopes;
    TokenCategory want;
  };
  // The template expression row gives CategoryNone because its innermost scope has a row of its
  // own; "meta.x" has none, so there the outer comment decides. "supportx" shows that a prefix
  // must end at a dot.
  const Case cases[] = {
      {{"source.c", "string.quoted.double.c"}, CategoryString},
      {{"source.c", "string.quoted.double.c", "constant.character.escape.c"}, CategoryString},
      {{"source.js", "string.template.js", "meta.template.expression.js"}, CategoryNone},
      {{"source.c", "keyword.operator.c"}, CategoryOperator},
      {{"source.c"}, CategoryNone},
      {{"support.type.property-name.json"}, CategoryAttribute},
      {{"support.type.builtin"}, CategoryType},
      {{"support.constant.x"}, CategoryConstant},
      {{"supportx"}, CategoryNone},
      {{"comment.line", "meta.x"}, CategoryComment},
      {{"source.js", "string.regexp.js"}, CategoryRegexp},
      {{"constant.language.null"}, CategoryKeyword},
      {{"invalid.illegal"}, CategoryInvalid},
      {{}, CategoryNone},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyScopes(c.scopes), c.want) << ::testing::PrintToString(c.scopes);
}

}  // namespace
}  // namespace zuv::textmate
