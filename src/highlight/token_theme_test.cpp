#include "highlight/token_theme.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuv::highlight {
namespace {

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
  EXPECT_EQ(t->rules()[3].specificity, 2);
}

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
  EXPECT_EQ(t->rules()[0].order, 3);
  EXPECT_TRUE(t->rules()[1].has_font);
  EXPECT_FALSE(t->rules()[1].bold || t->rules()[1].italic);
  EXPECT_EQ(t->ColorIndex("#222222"), -1) << "skipped rules add no colour";

  EXPECT_FALSE(NewTokenTheme({}));
  EXPECT_FALSE(NewTokenTheme({{"-x", "#000000", std::nullopt}}));
}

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
  SetTokenTheme(nullptr);
  EXPECT_FALSE(CurrentTokenTheme());
}

}  // namespace
}  // namespace zuv::highlight
