/*
 * Checks the property lookups, name resolution and simple case mappings against known Unicode 17
 * values. Table tests go from a canonical name through PropertyTable to a RuneTable, then compare
 * its size, ranges, address or members. Resolution tests stop at the canonical name, so they show
 * how a spelling is read, not what its set holds.
 */
#include "matchwork/syntax/unicode.h"

#include <gtest/gtest.h>

namespace zuv::matchwork::syntax {
namespace {

// Gives -1 for an unknown name, which no real rune count equals, so a missing table shows up as a
// failed comparison instead of a null dereference.
int64_t Size(const char* name) {
  const RuneTable* t = PropertyTable(name);
  return t ? t->RuneCount() : -1;
}

// Sizes that only Unicode 17 data gives.
TEST(UnicodeTables, VersionMarkers) {
  struct Case {
    const char* name;
    int64_t runes;
  } cases[] = {
      {"Emoji", 1438},
      {"Emoji_Presentation", 1219},
      {"Extended_Pictographic", 2848},
      {"Emoji_Modifier", 5},
      {"Grapheme_Cluster_Break=Extend", 2237},
      {"Grapheme_Cluster_Break=LV", 399},
      {"Grapheme_Cluster_Break=LVT", 10773},
      {"Indic_Conjunct_Break=Linker", 20},
      {"Word_Break=ALetter", 33973},
  };
  for (const auto& c : cases) EXPECT_EQ(Size(c.name), c.runes) << c.name;
  const RuneTable* mod = PropertyTable("Emoji_Modifier");
  // Has to be an ASSERT: the next line indexes the first range. That range spans 0x1F3FB to
  // 0x1F3FF, the 5 runes counted above.
  ASSERT_EQ(mod->Ranges().size(), 1u);
  EXPECT_EQ(mod->Ranges()[0], (SingleRange{0x1F3FB, 0x1F3FF}));

  auto scripts = ScriptNames();
  EXPECT_EQ(scripts.size(), 174u);
  EXPECT_EQ(scripts.front(), "Adlam");
  EXPECT_EQ(scripts.back(), "Zanabazar_Square");
  // The first term is the script count checked above; the sum is 348 names.
  EXPECT_EQ(PropertyNames().size(), 174u + 38 + 42 + 39 + 55);
}

TEST(UnicodeTables, AliasesShareSets) {
  // Compares addresses, not contents: both spellings must lead to one shared table.
  EXPECT_EQ(PropertyTable("Lu"), PropertyTable("Uppercase_Letter"));
  EXPECT_EQ(PropertyTable("Nd"), PropertyTable("digit"));
  EXPECT_EQ(PropertyTable("M"), PropertyTable("Combining_Mark"));
  EXPECT_EQ(PropertyTable("Sentence_Terminal"), PropertyTable("STerm"));
  EXPECT_EQ(PropertyTable("Unknown"), nullptr);
  // LC is the union of Ll, Lt and Lu; C includes unassigned runes.
  EXPECT_EQ(Size("LC"), Size("Ll") + Size("Lt") + Size("Lu"));
  EXPECT_TRUE(PropertyTable("C")->Contains(0x378));
}

TEST(UnicodeTables, Resolution) {
  // Case matters for "Lu" and "Greek" but not for "emoji". A value's meaning can hang on its
  // prefix: "le" is ALetter under WB and OLetter under SB.
  struct Case {
    const char* name;
    const char* canonical;  // nullptr: unknown
  } cases[] = {
      {"Lu", "Lu"},
      {"Uppercase_Letter", "Uppercase_Letter"},
      {"Greek", "Greek"},
      {"lu", nullptr},
      {"greek", nullptr},
      {"Is_Greek", nullptr},
      {"Script=Greek", nullptr},
      {"General_Category=Lu", nullptr},
      {"emoji", "Emoji"},
      {"Emoji", "Emoji"},
      {"ExtPict", "Extended_Pictographic"},
      {"Extended-Pictographic", "Extended_Pictographic"},
      {"extpict", "Extended_Pictographic"},
      {"EPres", "Emoji_Presentation"},
      {"Emoji-Presentation", "Emoji_Presentation"},
      {"E-Mod", "Emoji_Modifier"},
      {"gcb=lv", "Grapheme_Cluster_Break=LV"},
      {"Grapheme_Cluster_Break=LV", "Grapheme_Cluster_Break=LV"},
      {"WB=le", "Word_Break=ALetter"},
      {"SB=le", "Sentence_Break=OLetter"},
      {"InCB=linker", "Indic_Conjunct_Break=Linker"},
      {"ri", "Grapheme_Cluster_Break=Regional_Indicator"},
      {"Regional_Indicator", "Regional_Indicator"},
      {"WSegSpace", "Word_Break=WSegSpace"},
      {"gcb", nullptr},
      {"Word_Break", nullptr},
      {"wb=foo", nullptr},
      {"math=x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = canonicalUnicodeCatName(c.name);
    if (c.canonical) {
      EXPECT_EQ(got.value_or("<unknown>"), c.canonical) << c.name;
    } else {
      // Reading *got is fine here because gtest evaluates the streamed message just when the
      // expectation fails, that is, when got holds a name.
      EXPECT_FALSE(got) << c.name << " resolved to " << *got;
    }
  }
}

TEST(UnicodeTables, Membership) {
  EXPECT_TRUE(PropertyTable("Cn")->Contains(0x378));
  EXPECT_TRUE(PropertyTable("C")->Contains(0x378));
  EXPECT_TRUE(PropertyTable("Co")->Contains(0xE000));
  EXPECT_TRUE(PropertyTable("Greek")->Contains(0x3B1));
  EXPECT_FALSE(PropertyTable("Greek")->Contains('a'));
  EXPECT_TRUE(PropertyTable("Word_Break=ALetter")->Contains('a'));
}

TEST(UnicodeTables, LooseForm) {
  EXPECT_EQ(normalizeUnicodeCategoryAlias("Extended_Pictographic"), "extendedpictographic");
  EXPECT_EQ(normalizeUnicodeCategoryAlias("E - Mod"), "emod");
  // The stray byte 0xff comes out as U+FFFD, encoded ef bf bd. The literals are split because A
  // and a are hex digits and would otherwise join the escape before them.
  EXPECT_EQ(normalizeUnicodeCategoryAlias("\xff" "A"), "\xef\xbf\xbd" "a");
}

TEST(UnicodeTables, CaseMappings) {
  EXPECT_EQ(SimpleLower('A'), 'a');
  EXPECT_EQ(SimpleLower(0x130), 'i');
  EXPECT_EQ(SimpleLower(0x3A3), 0x3C3);
  EXPECT_EQ(SimpleLower('1'), '1');
  // k, K and the Kelvin sign form one folding orbit.
  EXPECT_EQ(SimpleFold('K'), 'k');
  // The orbit steps upwards through the code points and then wraps: K (0x4B), k (0x6B), 0x212A,
  // and back to K.
  EXPECT_EQ(SimpleFold('k'), 0x212A);
  EXPECT_EQ(SimpleFold(0x212A), 'K');
  EXPECT_EQ(SimpleFold('1'), '1');
}

}  // namespace
}  // namespace zuv::matchwork::syntax
