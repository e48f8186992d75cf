#include "matchwork/syntax/grapheme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zuv::matchwork::syntax {
namespace {

// Cluster ends found by walking forward from 0.
std::vector<int64_t> Forward(const std::vector<int32_t>& runes) {
  std::vector<int64_t> out;
  for (int64_t pos = 0; pos < int64_t(runes.size());) {
    pos = NextGraphemeClusterBoundary(runes, pos);
    if (pos < 0) break;
    out.push_back(pos);
  }
  return out;
}

// Cluster starts found by walking backward from the end, in ascending order.
std::vector<int64_t> Backward(const std::vector<int32_t>& runes) {
  std::vector<int64_t> out;
  for (int64_t pos = int64_t(runes.size()); pos > 0;) {
    pos = PreviousGraphemeClusterBoundary(runes, pos);
    if (pos < 0) break;
    out.insert(out.begin(), pos);
  }
  return out;
}

struct BreakCase {
  std::string line;
  std::vector<int32_t> runes;
  std::vector<int64_t> breaks;  // boundaries after position 0, the text end included
};

// Lines read "÷ 0020 × 0308 ÷ 0020 ÷": code points separated by ÷ (break) or × (none).
std::vector<BreakCase> LoadBreakTests() {
  std::ifstream in(ZUV_GRAPHEME_BREAK_TEST);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::vector<BreakCase> cases;
  const std::string kBreak = "\xc3\xb7";
  const std::string kNoBreak = "\xc3\x97";
  for (std::size_t q = text.find('"'); q != std::string::npos;) {
    std::size_t e = text.find('"', q + 1);
    if (e == std::string::npos) break;
    std::string line = text.substr(q + 1, e - q - 1);
    q = text.find('"', e + 1);
    if (line.rfind(kBreak, 0) != 0) continue;
    BreakCase c{line, {}, {}};
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      if (w == kBreak) {
        if (!c.runes.empty()) c.breaks.push_back(int64_t(c.runes.size()));
      } else if (w != kNoBreak) {
        c.runes.push_back(int32_t(std::stoul(w, nullptr, 16)));
      }
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(Grapheme, UnicodeBreakTestForwardAndBackward) {
  auto cases = LoadBreakTests();
  ASSERT_GT(cases.size(), 500u) << "no tests read from " << ZUV_GRAPHEME_BREAK_TEST;
  for (const auto& c : cases) {
    EXPECT_EQ(Forward(c.runes), c.breaks) << c.line;
    std::vector<int64_t> starts = {0};
    starts.insert(starts.end(), c.breaks.begin(), c.breaks.end() - 1);
    EXPECT_EQ(Backward(c.runes), starts) << c.line;
  }
}

TEST(Grapheme, Clusters) {
  struct Case {
    std::vector<int32_t> runes;
    std::vector<int64_t> ends;
  } cases[] = {
      {{'\r', '\n'}, {2}},
      {{'\n', '\r'}, {1, 2}},
      {{'e', 0x301}, {2}},
      {{0x915, 0x94D, 0x937}, {3}},  // KA VIRAMA SSA
      {{0x915, 0x937}, {1, 2}},
      {{0x1F468, 0x200D, 0x1F469}, {3}},
      {{'A', 0x200D, 0x1F469}, {2, 3}},
      {{0x1F1FA, 0x1F1F8, 0x1F1EC, 0x1F1E7}, {2, 4}},
      {{0x1F1FA, 0x1F1F8, 0x1F1EC}, {2, 3}},
      {{0x1100, 0x1161, 0x11A8}, {3}},
      {{0xAC00, 0x11A8}, {2}},
      {{0x600, 'a'}, {2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Forward(c.runes), c.ends);
    std::vector<int64_t> starts = {0};
    starts.insert(starts.end(), c.ends.begin(), c.ends.end() - 1);
    EXPECT_EQ(Backward(c.runes), starts);
  }
}

TEST(Grapheme, PositionsOutsideTheText) {
  std::vector<int32_t> runes = {'a', 'b', 'c'};
  EXPECT_EQ(NextGraphemeClusterBoundary(runes, 2), 3);
  EXPECT_EQ(NextGraphemeClusterBoundary(runes, 3), -1);
  EXPECT_EQ(NextGraphemeClusterBoundary(runes, -1), -1);
  EXPECT_EQ(PreviousGraphemeClusterBoundary(runes, 0), -1);
  EXPECT_EQ(PreviousGraphemeClusterBoundary(runes, 1), 0);
  EXPECT_EQ(PreviousGraphemeClusterBoundary(runes, 4), -1);
  EXPECT_EQ(NextGraphemeClusterBoundary({}, 0), -1);
}

}  // namespace
}  // namespace zuv::matchwork::syntax
