#include "highlight/span_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <vector>

namespace zuv::highlight {
namespace {

term::SpanList Runs(int64_t mark) { return std::make_shared<std::vector<term::Span>>(1, term::Span{0, mark, 1}); }

textmate::LineResultPtr Result(size_t tokens) {
  auto r = std::make_shared<textmate::LineResult>();
  r->Tokens.resize(tokens);
  return r;
}

// The cache against a plain first-in-first-out list over many capacities: what it
// answers, what it lets go, and that results replaced by new ones never answer again.
TEST(SpanCacheTest, AgreesWithAFirstInFirstOutList) {
  std::mt19937 rng(75);
  for (size_t capacity : {1, 3, 16, 40, 200}) {
    spanCache cache(capacity);
    std::vector<textmate::LineResultPtr> pool;
    std::vector<int64_t> ids;  // the model's name for each pool result
    int64_t nextId = 0;
    for (int i = 0; i < 300; ++i) {
      pool.push_back(Result(1 + rng() % 4));
      ids.push_back(nextId++);
    }
    std::deque<std::pair<int64_t, int64_t>> model;  // (id, mark), oldest first
    for (int step = 0; step < 6000; ++step) {
      const size_t k = rng() % pool.size();
      auto kept = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == ids[k]; });
      switch (rng() % 4) {
        case 0: {  // keep runs for the result
          const int64_t mark = step + 1;
          cache.insert(pool[k], Runs(mark));
          if (kept != model.end()) {
            kept->second = mark;
          } else {
            if (model.size() == capacity) model.pop_front();
            model.emplace_back(ids[k], mark);
          }
          break;
        }
        case 1:  // the result ends; a new one takes its place
          pool[k] = Result(1 + rng() % 4);
          ids[k] = nextId++;
          break;
        default: {
          const term::SpanList* got = cache.find(pool[k]);
          if (kept == model.end()) {
            ASSERT_EQ(got, nullptr) << "capacity " << capacity << " step " << step;
          } else {
            ASSERT_NE(got, nullptr) << "capacity " << capacity << " step " << step;
            ASSERT_EQ((**got)[0].End, kept->second) << "capacity " << capacity << " step " << step;
          }
        }
      }
      ASSERT_LE(cache.size(), capacity);
    }
  }
}

// A result freed and another made at its address, with as many tokens, is another
// result: an address key would give it the freed one's colours.
TEST(SpanCacheTest, AResultAtAFreedResultsAddressIsNotIt) {
  alignas(textmate::LineResult) unsigned char slot[sizeof(textmate::LineResult)];
  auto at = [&](size_t tokens) {
    auto* r = new (slot) textmate::LineResult();
    r->Tokens.resize(tokens);
    return textmate::LineResultPtr(r, [](textmate::LineResult* p) { p->~LineResult(); });
  };
  spanCache cache(16);
  auto first = at(3);
  cache.insert(first, Runs(7));
  ASSERT_NE(cache.find(first), nullptr);
  std::weak_ptr<const textmate::LineResult> gone = first;
  first.reset();
  EXPECT_TRUE(gone.expired()) << "the cache keeps no result alive";
  auto second = at(3);
  ASSERT_EQ(static_cast<const void*>(second.get()), static_cast<const void*>(slot));
  EXPECT_EQ(cache.find(second), nullptr);
  cache.insert(second, Runs(9));
  ASSERT_NE(cache.find(second), nullptr);
  EXPECT_EQ((**cache.find(second))[0].End, 9);
}

}  // namespace
}  // namespace zuv::highlight
