/*
 * Checks the capture lists of Match and the mapping from runes to bytes. The Match tests drive one
 * slot through adding, removing and balancing, then read it both through the accessors and
 * directly from the lists, since compaction must leave plain pairs there. The remaining tests
 * cover offset tables and captures with no text, with runes only and with a string.
 */
#include "matchwork/capture.h"

#include <gtest/gtest.h>

namespace zuv::matchwork {
namespace {

TEST(MatchTest, RemovingTheThirdCaptureLeavesTheSecond) {
  Match m(2);
  m.addMatch(1, 0, 1);
  m.addMatch(1, 1, 1);
  m.addMatch(1, 2, 1);
  EXPECT_EQ(m.matchcount[1], 3);
  m.removeMatch(1);
  ASSERT_TRUE(m.isMatched(1));
  EXPECT_EQ(m.matchIndex(1), 1);
  EXPECT_EQ(m.matchLength(1), 1);
}

// The first capture allocates 2 entries, the second grows the list to 8, and the fifth needs 10
// and grows it to 32.
TEST(MatchTest, GrowsFromEightToThirtyTwoEntriesKeepingPairs) {
  Match m(2);
  for (int k = 0; k < 4; ++k) m.addMatch(1, k * 10, k);
  EXPECT_EQ(m.matches[1].size(), 8u);
  m.addMatch(1, 40, 4);
  EXPECT_EQ(m.matches[1].size(), 32u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(m.matches[1][2 * k], k * 10);
    EXPECT_EQ(m.matches[1][2 * k + 1], k);
  }
}

TEST(MatchTest, BalancingCancelsCapturesAndCompactionDropsThem) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> captures;  // pairs added before balancing
    int balances;
    std::vector<std::pair<int, int>> after;  // live captures after compaction
  };
  const Case cases[] = {
      {"only capture cancelled", {{0, 1}}, 1, {}},
      {"last of two cancelled", {{0, 1}, {3, 2}}, 1, {{0, 1}}},
      {"both cancelled", {{0, 1}, {3, 2}}, 2, {}},
      {"one of three cancelled", {{0, 1}, {2, 1}, {4, 1}}, 1, {{0, 1}, {2, 1}}},
  };
  for (const auto& c : cases) {
    Match m(2);
    for (auto [s, l] : c.captures) m.addMatch(1, s, l);
    // In the case of three captures the marker is (-5,-6), which refers to indexes 2 and 3, the
    // pair (2,1).
    for (int i = 0; i < c.balances; ++i) m.balanceMatch(1);
    EXPECT_TRUE(m.balancing) << c.name;
    // Before compaction the accessors must already follow the markers to the newest capture still
    // live.
    if (c.after.empty()) {
      EXPECT_FALSE(m.isMatched(1)) << c.name;
    } else {
      EXPECT_EQ(m.matchIndex(1), c.after.back().first) << c.name;
      EXPECT_EQ(m.matchLength(1), c.after.back().second) << c.name;
    }
    m.tidyCaptureData();
    EXPECT_FALSE(m.balancing);
    ASSERT_EQ(m.matchcount[1], static_cast<int>(c.after.size())) << c.name;
    for (size_t k = 0; k < c.after.size(); ++k) {
      EXPECT_EQ(m.matches[1][2 * k], c.after[k].first) << c.name;
      EXPECT_EQ(m.matches[1][2 * k + 1], c.after[k].second) << c.name;
    }
  }
}

// The list is 0, 1, -1, -2, 5, 2 before compaction. The marker moves the write position back to 0,
// so the later pair is shifted to the front.
TEST(MatchTest, CaptureAfterCancellationSurvivesCompaction) {
  Match m(2);
  m.addMatch(1, 0, 1);
  m.balanceMatch(1);
  m.addMatch(1, 5, 2);
  m.tidyCaptureData();
  ASSERT_EQ(m.matchcount[1], 1);
  EXPECT_EQ(m.matchIndex(1), 5);
  EXPECT_EQ(m.matchLength(1), 2);
}

TEST(RuneByteOffsetsTest, Widths) {
  EXPECT_EQ(runeByteOffsets(std::vector<int32_t>{'a', 'b'}), std::vector<int>{});
  EXPECT_EQ(runeByteOffsets(std::vector<int32_t>{'a', 0xE9}), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(runeByteOffsets(std::vector<int32_t>{0x20AC, 0x1F600, 'a'}), (std::vector<int>{0, 3, 7, 8}));
  // A surrogate, a value past U+10FFFF and a negative one each count 3 bytes, the length of
  // U+FFFD.
  EXPECT_EQ(runeByteOffsets(std::vector<int32_t>{0xD800, 0x110000, -1, 'a'}), (std::vector<int>{0, 3, 6, 9, 10}));
}

TEST(CaptureTest, TextAndByteRange) {
  Capture bare{nullptr, 4, 2};
  EXPECT_EQ(bare.ByteRange(), std::make_pair(4, 2));
  EXPECT_EQ(bare.String(), "");

  MatchText t;
  t.runes = {'x', 0xE9, 'y', 'z'};
  t.runeOffset = 10;
  // Rune 11 is local index 1 because the text starts at rune 10. The offsets are 0, 1, 3, 4, 5, so
  // two runes from there cover bytes 1 to 4.
  Capture c{&t, 11, 2};
  EXPECT_EQ(c.String(), "\u00e9y");
  EXPECT_EQ(c.ByteRange(), std::make_pair(1, 3));

  MatchText s;
  s.hasStringInput = true;
  s.input = "--a\u00e9b";
  // The runes begin after the two dashes, so local byte 1 becomes byte 3 of the input.
  s.byteOffset = 2;
  s.runes = {'a', 0xE9, 'b'};
  Capture d{&s, 1, 2};
  EXPECT_EQ(d.ByteRange(), std::make_pair(3, 3));
  EXPECT_EQ(d.String(), "\u00e9b");
}

}  // namespace
}  // namespace zuv::matchwork
