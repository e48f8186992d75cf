#include "ui/pane/hits_by_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ui/pane/search_options.h"

namespace zuv::ui {
namespace {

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
