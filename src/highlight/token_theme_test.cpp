/*
 * Covers compiling rules into styles, the colour limit, publishing the current theme, and
 * resolving scope stacks to slots. Compilation is checked through the public style list, rules and
 * colour indexes. Resolution runs from a table of rules, scopes and expected slot, where each row
 * builds its own theme, so colour indexes start afresh at 1 for the first colour that a row names.
 */
#include "highlight/token_theme.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuv::highlight {
namespace {

// Three colours result: the empty one, #888888, and #aabbcc, which the last three rules spell in
// different ways. Four styles each make 12.
TEST(TokenTheme, StylesFourPerColourInOrderOfFirstUse) {
  auto t = NewTokenTheme({{"comment", "#888888", std::nullopt},
                          {"comment.line", "", "bold"},
                          {"string", "#ABC", "italic"},
                          {"string.quoted", "#aabbcc", std::nullopt},
                          {"x", "#AABBCCDD", std::nullopt}});
  ASSERT_TRUE(t);
  ASSERT_EQ(t->Styles.size(), 12u);
  EXPECT_EQ(t->Styles[0], (TokenStyle{"", false, false}));
  EXPECT_EQ(t->Styles[4], (TokenStyle{"#888888", false, false}));
  EXPECT_EQ(t->Styles[5], (TokenStyle{"#888888", true, false}));
  EXPECT_EQ(t->Styles[6], (TokenStyle{"#888888", false, true}));
  EXPECT_EQ(t->Styles[7], (TokenStyle{"#888888", true, true}));
  EXPECT_EQ(t->Styles[8].Fg, "#aabbcc");
  EXPECT_EQ(t->ColorIndex("#aabbcc"), 2);
  ASSERT_EQ(t->rules().size(), 5u);
  EXPECT_TRUE(t->rules()[1].bold);
  EXPECT_FALSE(t->rules()[0].has_font);
  // One dot in "string.quoted", plus one.
  EXPECT_EQ(t->rules()[3].specificity, 2);
}

// The first three rules are unusable: two exclude scopes and one is blank. The fourth has a double
// space, which must not produce an empty parent, and an "underline", which is ignored.
TEST(TokenTheme, SelectorsAndFontStyles) {
  auto t = NewTokenTheme({{"-comment", "#111111", std::nullopt},
                          {"source - comment", "#222222", std::nullopt},
                          {"   ", "#333333", std::nullopt},
                          {"text.html  source.js string", "#444444", "bold italic underline"},
                          {"a", "", ""}});
  ASSERT_TRUE(t);
  ASSERT_EQ(t->rules().size(), 2u);
  EXPECT_EQ(t->rules()[0].scope, "string");
  EXPECT_EQ(t->rules()[0].parents, (std::vector<std::string>{"text.html", "source.js"}));
  EXPECT_TRUE(t->rules()[0].bold && t->rules()[0].italic);
  // The order is the position in the input, so skipped rules still count.
  EXPECT_EQ(t->rules()[0].order, 3);
  // An empty font style is present, unlike an absent one: it turns bold and italic off.
  EXPECT_TRUE(t->rules()[1].has_font);
  EXPECT_FALSE(t->rules()[1].bold || t->rules()[1].italic);
  EXPECT_EQ(t->ColorIndex("#222222"), -1) << "skipped rules add no colour";

  // No rules at all and nothing but skipped rules both give no theme.
  EXPECT_FALSE(NewTokenTheme({}));
  EXPECT_FALSE(NewTokenTheme({{"-x", "#000000", std::nullopt}}));
}

// Colours start at #000001 and have six digits, so normalising leaves them distinct. With the
// empty colour, 127 make 128 indexes and 512 styles; one more passes the limit.
TEST(TokenTheme, ColourLimit) {
  auto rules = [](int n) {
    std::vector<TokenRule> out;
    for (int i = 0; i < n; ++i)
      out.push_back({"s" + std::to_string(i), fmt::format("#{:06x}", i + 1), std::nullopt});
    return out;
  };
  auto ok = NewTokenTheme(rules(127));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Styles.size(), 512u);
  EXPECT_FALSE(NewTokenTheme(rules(128)));
}

TEST(TokenTheme, CurrentThemeIsPublishedWhole) {
  auto t = NewTokenTheme({{"a", "#000000", std::nullopt}});
  SetTokenTheme(t);
  EXPECT_EQ(CurrentTokenTheme(), t);
  // Also leaves no theme behind for tests that run later in the process.
  SetTokenTheme(nullptr);
  EXPECT_FALSE(CurrentTokenTheme());
}

}  // namespace
}  // namespace zuv::highlight

namespace zuv::highlight {
namespace {

// Slots are written as numbers, with 111 the slot of colour index 0 in plain style. Each colour
// adds 4, bold 1 and italic 2, so 115 is the first named colour in plain style and 111 + 3 is bold
// italic without a colour. Colours that lose still take an index: in the second row #bbbbbb is the
// third colour, hence 4 * 3.
TEST(TokenTheme, Resolve) {
  struct Case {
    std::vector<TokenRule> rules;
    std::vector<std::string> scopes;
    term::Style want;
  };
  const Case cases[] = {
      // Colour from the first rule, bold from the more specific second: 111 + 4×1 + 1.
      {{{"comment", "#888888", std::nullopt}, {"comment.line", "", "bold"}},
       {"source.c", "comment.line.double-slash"},
       116},
      // The later of two equal rules wins.
      {{{"string", "#aaaaaa", std::nullopt}, {"x", "#cccccc", std::nullopt}, {"string", "#bbbbbb", std::nullopt}},
       {"string.quoted"},
       111 + 4 * 3},
      // An inner scope's rule beats an outer one, whatever the specificity.
      {{{"entity.name.function", "#111111", std::nullopt}, {"meta", "#222222", std::nullopt}},
       {"source", "entity.name.function.c", "meta"},
       111 + 4 * 2},
      {{{"entity.name.function", "#111111", std::nullopt}, {"meta.function.body", "#222222", std::nullopt}},
       {"source", "meta.function.body", "entity.name.function"},
       111 + 4 * 1},
      // Parents: in order, not necessarily adjacent.
      {{{"source.python string", "#111111", std::nullopt}}, {"source.python", "meta.x", "string.quoted"}, 115},
      {{{"source.python string", "#111111", std::nullopt}}, {"source.js", "string.quoted"}, 0},
      {{{"text.html source.js string", "#111111", std::nullopt}}, {"text.html.basic", "source.js", "string"}, 115},
      {{{"text.html source.js string", "#111111", std::nullopt}}, {"source.js", "text.html", "string"}, 0},
      // More parents beat fewer at one specificity.
      {{{"source string", "#111111", std::nullopt}, {"string", "#222222", std::nullopt}}, {"source", "string"}, 115},
      // An empty font style on the deepest rule clears what outer rules set.
      {{{"source", "", "bold italic"}, {"string", "#111111", ""}}, {"source", "string"}, 115},
      {{{"source", "", "bold italic"}}, {"source", "string"}, 111 + 3},
      {{{"string", "", "underline"}}, {"string"}, 111},
      // A prefix must end at a dot.
      {{{"str", "#111111", std::nullopt}}, {"string"}, 0},
      // Nothing matches: no style, not a classification slot.
      {{{"comment", "#111111", std::nullopt}}, {"source.c", "keyword.control"}, 0},
      {{{"comment", "#111111", std::nullopt}}, {}, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto t = NewTokenTheme(cases[i].rules);
    // Stops here on a null theme, before it is dereferenced, and names the row.
    ASSERT_TRUE(t) << i;
    EXPECT_EQ(t->resolve(cases[i].scopes), cases[i].want) << "case " << i;
  }
}

}  // namespace
}  // namespace zuv::highlight
