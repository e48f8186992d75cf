#include "ui/panels/fuzzy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuv::ui {
namespace {

TEST(FuzzyMatch, WorkedScores) {
  struct Case {
    std::string query;
    std::string text;
    bool matched;
    int64_t score;
  };
  const Case cases[] = {
      {"", "anything", true, 0},
      {"app", "app.cfg", true, 1100},
      {"cfg", "app.cfg", true, 1050},
      {"pp", "app.cfg", true, 1000},
      {"APP", "app.cfg", true, 1100},
      {"mt", "main.txt", true, 141},
      {"fb", "FooBar", true, 137},
      {"ab", "a b", true, 143},
      {"ab", "xaxb", true, 99},
      {"abd", "abxd", true, 143},
      {"sfb", "src/foo_bar.txt", true, 155},
      {"xyz", "main.txt", false, 0},
      // Longer than the text: neither a substring nor a subsequence.
      {"main.txtx", "main.txt", false, 0},
      {"ab", "a", false, 0},
      // Case folds beyond ASCII; only ASCII capitals earn the capital bonus.
      {"ÄB", "äb", true, 1100},
      {"éd", "Éxd", true, 100 + 28 - 0},
      // A subsequence in a long text can score below zero and still match.
      {"az", std::string("a").append(500, 'x').append("z"), true, 100 + 28 - 502 / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " / " + c.text);
    fuzzyResult r = fuzzyMatch(c.query, c.text);
    EXPECT_EQ(r.matched, c.matched);
    EXPECT_EQ(r.score, c.score);
  }
}

TEST(FuzzyMatch, CountsCharactersNotBytes) {
  // "é" is two bytes; positions and the length penalty count it once.
  EXPECT_EQ(fuzzyMatch("x", "éx").score, 1000);
  EXPECT_EQ(fuzzyMatch("ab", "aéééééééb").score, 100 + 28 - 9 / 4);
  // A query character lower-cased to ASCII (the Kelvin sign) still finds ASCII text.
  EXPECT_EQ(fuzzyMatch("\u212A", "k8s").score, 1100);
  // Invalid bytes are characters of their own: they match only themselves.
  EXPECT_TRUE(fuzzyMatch("\xff", "a\xff").matched);
  EXPECT_FALSE(fuzzyMatch("\xfe", "a\xff").matched);
}

std::vector<PaletteFile> files(std::initializer_list<const char*> rels) {
  std::vector<PaletteFile> out;
  for (const char* r : rels) out.push_back({r, std::string("/w/") + r});
  return out;
}

TEST(FuzzyFilterFiles, RowsAndRanking) {
  auto list = files({"docs/readme.md", "src/main.cpp", "main.txt", "src/deep/dir/"});
  auto rows = fuzzyFilterFiles(list, "ma in", 100);
  ASSERT_EQ(rows.size(), 2u);
  // At the start of the path ranks above after a separator.
  EXPECT_EQ(rows[0], (PaletteItem{"main.txt", "", "/w/main.txt"}));
  EXPECT_EQ(rows[1], (PaletteItem{"main.cpp", "src", "/w/src/main.cpp"}));
  EXPECT_EQ(fuzzyFilterFiles(list, "main", 100), rows);

  auto all = fuzzyFilterFiles(list, " \t\u3000", 100);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].Label, "readme.md");
  EXPECT_EQ(all[0].Detail, "docs");
  // The base name ignores a trailing separator; the folder is what stands before it.
  EXPECT_EQ(all[3].Label, "dir");
  EXPECT_EQ(all[3].Detail, "src/deep/dir");

  // Matched against the whole path, not only the base name.
  auto bySrc = fuzzyFilterFiles(list, "srcmain", 100);
  ASSERT_EQ(bySrc.size(), 1u);
  EXPECT_EQ(bySrc[0].ID, "/w/src/main.cpp");
}

TEST(FuzzyFilterFiles, KeepsOnlyTheBestUpToTheLimit) {
  std::vector<PaletteFile> list;
  // 150 weak matches, then 10 strong ones at the end of the list.
  for (int i = 0; i < 150; ++i) list.push_back({"a/x" + std::to_string(i) + "/b.txt", "/weak" + std::to_string(i)});
  for (int i = 0; i < 10; ++i) list.push_back({"ab" + std::to_string(i), "/strong" + std::to_string(i)});
  auto rows = fuzzyFilterFiles(list, "ab", 100);
  ASSERT_EQ(rows.size(), 100u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rows[i].ID, "/strong" + std::to_string(i));
  EXPECT_EQ(rows[10].ID, "/weak0");

  EXPECT_EQ(fuzzyFilterFiles(list, "", 100).size(), 100u);
  EXPECT_EQ(fuzzyFilterFiles(list, "", 100)[0].ID, "/weak0");
  EXPECT_TRUE(fuzzyFilterFiles(list, "zzz", 100).empty());
  EXPECT_TRUE(fuzzyFilterFiles(list, "ab", 0).empty());
}

}  // namespace
}  // namespace zuv::ui
