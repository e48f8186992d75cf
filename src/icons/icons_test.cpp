/*
 * Checks icon lookup through the public functions: the glyph chosen by the active or an explicit
 * variant, the precedence of overrides, the warnings for refused ones and the movement of the
 * generation counter. The settings belong to the process, so each test calls Configure for the
 * state it needs and the fixture restores a neutral one afterwards.
 */
#include "icons/icons.h"

#include <gtest/gtest.h>

#include <set>

namespace zuv::icons {
namespace {

class IconsTest : public ::testing::Test {
 protected:
  // An empty variant is not "nerd-font", so the next test starts with plain glyphs and no
  // overrides, whatever this one left behind.
  void TearDown() override { Configure("", {}); }
};

TEST_F(IconsTest, VariantChoosesGlyph) {
  struct Case {
    const char* name;
    char32_t plain, nerd;
  } cases[] = {
      {"branch", 0x2387, 0xE702}, {"chevron-right", 0x203A, 0xEAB6}, {"close", 0x2715, 0x2715},
      {"add", 0x2B, 0x2B},        {"function", 0x0192, 0xEA8C},      {"panel-apps", 0x23F5, 0xF003B},
  };
  for (const auto& c : cases) {
    Configure("none", {});
    EXPECT_EQ(Rune(c.name), c.plain) << c.name;
    EXPECT_FALSE(ActiveIsNerd());
    Configure("nerd-font", {});
    EXPECT_EQ(Rune(c.name), c.nerd) << c.name;
    EXPECT_TRUE(ActiveIsNerd());
  }
  EXPECT_EQ(Get("branch"), "\uE702");
  EXPECT_EQ(Get("panel-apps"), "\U000F003B");
  EXPECT_EQ(Get("no-such-icon"), "");
  EXPECT_EQ(Rune("no-such-icon"), 0u);
  // The variant is compared exactly, so a difference in case alone selects the plain glyphs.
  EXPECT_FALSE(IsNerd("Nerd-Font"));
}

// What a caller derived from the glyphs stays right while the generation is unchanged:
// every Configure moves it, one that refuses its overrides too, and nothing else does.
TEST_F(IconsTest, GenerationMovesWithEveryConfigure) {
  const uint64_t g0 = Generation();
  (void)Get("branch");
  (void)Rune("lock", "nerd-font");
  EXPECT_EQ(Generation(), g0) << "reading changes nothing";
  Configure("nerd-font", {});
  const uint64_t g1 = Generation();
  EXPECT_NE(g1, g0);
  Configure("nerd-font", {{"no-such-icon", "x"}});
  EXPECT_NE(Generation(), g1) << "a refused override still re-applies the settings";
  const uint64_t g2 = Generation();
  Configure("nerd-font", {{"dirty", "D"}});
  EXPECT_NE(Generation(), g2);
  EXPECT_EQ(Get("dirty"), "D");
}

// A widget's own variant beats the active one, but an override still wins.
TEST_F(IconsTest, ExplicitVariant) {
  Configure("none", {});
  EXPECT_EQ(Rune("branch", kNerdFont), 0xE702u);
  EXPECT_EQ(Rune("branch", "plain"), 0x2387u);
  Configure("nerd-font", {{"submenu", ">"}});
  // The active variant is "nerd-font" here, so the plain glyph shows that an empty explicit
  // variant counts as a choice and not as "use the active one".
  EXPECT_EQ(Rune("branch", ""), 0x2387u);
  EXPECT_EQ(Get("submenu", "plain"), ">");
  EXPECT_EQ(Get("no-such-icon", kNerdFont), "");
}

TEST_F(IconsTest, TableHasFortyDistinctNames) {
  auto names = Names();
  EXPECT_EQ(names.size(), 40u);
  // A repeated name would shrink the set below 40; it would also lose its second glyph, since
  // emplace keeps the first entry for a key.
  EXPECT_EQ(std::set<Name>(names.begin(), names.end()).size(), 40u);
  for (Name n : names) {
    Configure("none", {});
    EXPECT_NE(Rune(n), 0u) << n;
  }
}

TEST_F(IconsTest, OverridesAndWarnings) {
  auto w = Configure("none", {{"branch", "Y"},
                              {"brnach", "Z"},
                              {"close", "XX"},
                              {"lock", "\u6F22"},  // a double-width ideograph
                              {"more", ""},
                              {"dirty", "\xff"},
                              {"pinned", "\u2605"}});
  // In name order, as the overrides come from a std::map: "dirty" precedes "lock" although it is
  // listed later above. "branch" and "pinned" are valid and give no warning.
  std::vector<std::string> want = {
      R"(unknown icon "brnach" in appearance.overrides)",
      R"(icon override "close" must be one single-width character, got "XX")",
      R"(icon override "dirty" must be one single-width character, got "\xff")",
      "icon override \"lock\" must be one single-width character, got \"\u6F22\"",
      R"(icon override "more" must be one single-width character, got "")",
  };
  EXPECT_EQ(w, want);
  EXPECT_EQ(Get("branch"), "Y");
  EXPECT_EQ(Get("pinned"), "\u2605");
  EXPECT_EQ(Rune("close"), 0x2715u);  // refused overrides change nothing
  EXPECT_EQ(Rune("lock"), 0x26BFu);
  Configure("nerd-font", {{"branch", "Y"}});
  EXPECT_EQ(Get("branch"), "Y");  // in both variants
  EXPECT_TRUE(Configure("nerd-font", {}).empty());
  EXPECT_EQ(Rune("branch"), 0xE702u);  // a later call drops earlier overrides
}

}  // namespace
}  // namespace zuv::icons
