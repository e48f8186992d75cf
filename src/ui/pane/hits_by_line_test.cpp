/*
 * Checks the line index of find hits against answers worked out the plain way: a map from line to
 * list indices for lookups by line, and a direct overlap test for column windows. Each test builds
 * a list, indexes it with Build and passes the list in again at lookup, since the index holds
 * positions and not the hits. The last test shows what happens when the list changes size in
 * between.
 */
#include "ui/pane/hits_by_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ui/pane/search_options.h"

namespace zuv::ui {
namespace {

// The reversed case spreads over 9 lines for 5 hits and is grouped by counting; the far-apart case
// exceeds four times its hit count and is sorted.
TEST(HitsByLine, AgreesWithAMapOfLines) {
  struct Case {
    std::string name;
    std::vector<int64_t> lines;  // of the hits, in list order
  } cases[] = {
      {"empty", {}},
      {"one", {7}},
      {"in order", {0, 0, 2, 5, 5, 5, 9}},
      {"reversed", {9, 5, 5, 2, 0}},
      {"shuffled with repeats", {4, 1, 4, 0, 1, 4, 3}},
      {"in order but one", {1, 2, 3, 2, 4}},
      {"negative lines", {-3, 2, -3, 0}},
      {"lines far apart", {1000000000000, 3, 1000000000000, -1000000000000, 3}},
  };
  for (const Case& c : cases) {
    std::vector<FindMatch> hits;
    // The column is the list position, so hits on one line rise in column whatever the order of
    // lines.
    for (int64_t l : c.lines) hits.push_back({l, static_cast<int64_t>(hits.size()), 1});
    std::map<int64_t, std::vector<int64_t>> want;
    for (size_t i = 0; i < hits.size(); ++i) want[hits[i].Line].push_back(static_cast<int64_t>(i));

    HitsByLine index;
    index.Build(hits);
    EXPECT_EQ(index.size(), want.size()) << c.name;
    EXPECT_EQ(index.empty(), want.empty()) << c.name;
    std::vector<int64_t> probes = {-1000000000001, -4, -1, 0, 1, 6, 10, 1000000000001};
    for (const auto& [line, _] : want) probes.push_back(line);
    for (int64_t line : probes) {
      const auto it = want.find(line);
      EXPECT_EQ(index.IndicesOn(hits, line), it == want.end() ? std::vector<int64_t>{} : it->second)
          << c.name << " line " << line;
    }
  }
}

// The hits a row draws from a column window: every hit that covers a column of the
// window is there, found by halving when each line's hits are in column order.
TEST(HitsByLine, WithinKeepsEveryHitThatReachesTheWindow) {
  struct Case {
    std::string name;
    std::vector<FindMatch> hits;
    bool halved;  // the answer may leave out hits outside the window
  } cases[] = {
      {"in column order", {{0, 0, 9}, {2, 0, 3}, {2, 4, 3}, {2, 8, 3}, {2, 12, 3}, {2, 16, 3}, {3, 1, 1}}, true},
      {"regex hits of other lengths", {{2, 0, 1}, {2, 1, 6}, {2, 9, 2}, {2, 11, 0}, {2, 11, 9}}, true},
      {"out of column order", {{2, 12, 3}, {2, 0, 3}, {2, 8, 3}, {2, 4, 3}}, false},
      {"one inside another", {{2, 0, 20}, {2, 4, 3}, {2, 9, 3}}, false},
      {"lines out of order", {{3, 1, 1}, {2, 4, 3}, {2, 10, 3}, {0, 0, 1}}, true},
  };
  for (const Case& c : cases) {
    HitsByLine index;
    index.Build(c.hits);
    for (int64_t from = 0; from < 22; ++from) {
      for (int64_t to = from; to < 24; ++to) {
        const HitsByLine::Range r = index.Within(c.hits, 2, from, to);
        std::vector<int64_t> got;
        for (size_t k = r.From; k < r.To; ++k) got.push_back(index.Hit(k));
        for (int64_t i : index.IndicesOn(c.hits, 2)) {
          const FindMatch& m = c.hits[static_cast<size_t>(i)];
          // Half-open on both sides: a hit at column 4 of length 3 reaches [6, 7) but not [7, 8).
          const bool reaches = m.Col < to && m.Col + m.Len > from;
          const bool in = std::find(got.begin(), got.end(), i) != got.end();
          // With halving the answer must be exact; without it all hits of the line must come back.
          EXPECT_EQ(in, reaches || !c.halved) << c.name << " hit " << i << " [" << from << ", " << to << ")";
        }
        for (int64_t i : got) EXPECT_EQ(c.hits[static_cast<size_t>(i)].Line, 2) << c.name;
      }
    }
  }
}

TEST(HitsByLine, AListOfAnotherSizeFindsNothing) {
  std::vector<FindMatch> hits = {{1, 0, 1}, {1, 2, 1}, {0, 0, 1}};
  HitsByLine index;
  index.Build(hits);
  hits.pop_back();
  EXPECT_TRUE(index.IndicesOn(hits, 1).empty());
  index.clear();
  EXPECT_TRUE(index.empty());
  EXPECT_TRUE(index.IndicesOn(hits, 1).empty());
}

}  // namespace
}  // namespace zuv::ui
