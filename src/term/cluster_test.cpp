#include "term/cluster.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "term/cell.h"

namespace zuv::term {
namespace {

std::string manyMarks() {
  std::string s = "a";
  for (int i = 0; i < 150; i++) s += "\xCC\x81";
  return s;
}

// Clusters on both sides of the in-place limit (9 bytes) and far beyond it.
const std::vector<std::string> kTexts = {
    "",
    "x",
    "e\xCC\x81",                                          // combining acute
    "\xE2\x9D\xA4\xEF\xB8\x8F",                           // heart + VS16 (wide)
    "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",                   // a flag, 8 bytes
    "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7",               // a Devanagari conjunct, exactly 9 bytes
    "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF",   // the same with a vowel sign, 12 bytes
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // ZWJ family
    manyMarks(),
};

Cell withText(std::string_view s) {
  Cell c;
  c.Ch = U'a';
  c.Text = s;
  return c;
}

TEST(Cluster, KeepsTextOfEverySizeAndEqualTextsHaveEqualCells) {
  for (const std::string& s : kTexts) {
    const Cluster c(s);
    EXPECT_EQ(c.view(), s);
    EXPECT_EQ(c.size(), s.size());
    EXPECT_EQ(c.empty(), s.empty());
    // The same text from another string: equal, as clusters and as cell bytes.
    const std::string copy = s;
    Cell a = withText(s), b = withText(copy);
    EXPECT_EQ(a, b) << s;
    EXPECT_TRUE(SameCells(&a, &b, 1)) << s;
  }
  for (size_t i = 0; i < kTexts.size(); i++) {
    for (size_t j = 0; j < kTexts.size(); j++) {
      if (i == j) continue;
      Cell a = withText(kTexts[i]), b = withText(kTexts[j]);
      EXPECT_NE(a, b) << i << " " << j;
      EXPECT_FALSE(SameCells(&a, &b, 1)) << i << " " << j;
    }
  }
}

// Reassigning leaves no trace of the text before: the cell is byte-equal to a fresh one.
TEST(Cluster, ReassignedAndClearedCellsEqualFreshOnes) {
  Cell c = withText(kTexts[7]);
  c.Text = kTexts[2];
  Cell fresh = withText(kTexts[2]);
  EXPECT_TRUE(SameCells(&c, &fresh, 1));
  c.Text = kTexts[7];
  c.Text.clear();
  fresh = withText("");
  EXPECT_TRUE(SameCells(&c, &fresh, 1));
  EXPECT_EQ(c.Text, "");
}

TEST(ClusterTable, KeepsEachTextOnceAndStopsWhenFull) {
  ClusterTable t(3, 1000);
  EXPECT_EQ(t.Intern("first"), 0u);
  EXPECT_EQ(t.Intern("second"), 1u);
  EXPECT_EQ(t.Intern("first"), 0u);
  EXPECT_EQ(t.Intern("third"), 2u);
  EXPECT_EQ(t.Intern("fourth"), std::nullopt) << "full";
  EXPECT_EQ(t.Intern("second"), 1u) << "known texts are still found";
  EXPECT_EQ(t.Text(1), "second");
  EXPECT_EQ(t.Text(3), "") << "an id never given";
  EXPECT_EQ(t.Size(), 3u);

  ClusterTable bytes(10, 20);
  EXPECT_EQ(bytes.Intern(std::string(15, 'a')), 0u);
  EXPECT_EQ(bytes.Intern(std::string(6, 'b')), std::nullopt) << "over the byte budget";
  EXPECT_EQ(bytes.Intern(std::string(5, 'b')), 1u);
}

TEST(ClusterTable, ThreadsAgreeOnIds) {
  ClusterTable t(1u << 16, 1u << 20);
  constexpr int kThreads = 4, kTextsEach = 3000;
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&t, &ids, i] {
      for (int k = 0; k < kTextsEach; k++) {
        // Each thread adds the texts in another order.
        const int n = (k * (2 * i + 1)) % kTextsEach;
        std::optional<uint32_t> id = t.Intern("text " + std::to_string(n));
        ids[size_t(i)].push_back(id.value_or(UINT32_MAX));
        if (id && t.Text(*id) != "text " + std::to_string(n)) ids[size_t(i)].back() = UINT32_MAX - 1;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.Size(), uint32_t(kTextsEach));
  for (int i = 0; i < kThreads; i++)
    for (int k = 0; k < kTextsEach; k++) {
      const int n = (k * (2 * i + 1)) % kTextsEach;
      EXPECT_EQ(ids[size_t(i)][size_t(k)], *t.Intern("text " + std::to_string(n))) << i << " " << k;
    }
}

// Filling the process's table runs in a child, so other tests keep theirs.
TEST(ClusterFullTableDeathTest, NewLongClustersShowTheirFirstCodePoint) {
  EXPECT_EXIT(
      {
        const Cluster kept(kTexts[7]);
        size_t i = 0;
        for (size_t n = 1u << 20; n >= 10; n /= 2)
          while (Clusters().Intern(std::string(n, 'A') + std::to_string(i++))) {
          }
        const Cluster late(std::string("\xE2\x9D\xA4") + std::string(20, '\x01'));
        const bool ok = late.view() == "\xE2\x9D\xA4" && kept.view() == kTexts[7] &&
                        Cluster(kTexts[7]) == kept;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zuv::term
