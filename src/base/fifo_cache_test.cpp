#include "base/fifo_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>

namespace zuv::base {
namespace {

struct keyed {
  int key = 0;
  int value = 0;
};

// Every key hashes to one of a few values, so probes cross long runs of other keys and
// letting the oldest go must shift the index back without losing any.
size_t crowdedHash(int key) { return size_t(key % 7); }

TEST(FifoCache, AgreesWithAQueueOfTheLastEntries) {
  for (size_t capacity : {1u, 2u, 3u, 8u, 17u, 100u}) {
    FifoCache<keyed> cache;
    std::deque<keyed> model;  // oldest first
    std::mt19937 rng{uint32_t(capacity)};
    for (int step = 0; step < 3000; ++step) {
      const int key = int(rng() % (capacity * 3 + 5));
      auto same = [&](const keyed& e) { return e.key == key; };
      const int64_t at = cache.Find(crowdedHash(key), same);
      const keyed* want = nullptr;
      for (const keyed& m : model)
        if (m.key == key) want = &m;
      ASSERT_EQ(at >= 0, want != nullptr) << "capacity " << capacity << " step " << step;
      if (at >= 0) {
        ASSERT_EQ(cache.At(at).value, want->value);
        continue;
      }
      cache.Insert(crowdedHash(key), {key, step}, capacity);
      model.push_back({key, step});
      if (model.size() > capacity) model.pop_front();
      ASSERT_EQ(cache.Size(), model.size());
    }
  }
}

// An entry put in another's place takes its turn in the queue, and the index finds it
// and no longer the one it replaced.
TEST(FifoCache, AReplacedEntryTakesItsPlaceInTheQueue) {
  for (size_t capacity : {1u, 3u, 17u}) {
    FifoCache<keyed> cache;
    std::deque<keyed> model;  // oldest first
    std::mt19937 rng{uint32_t(capacity) + 99};
    auto find = [&](int key) { return cache.Find(crowdedHash(key), [&](const keyed& e) { return e.key == key; }); };
    for (int step = 0; step < 3000; ++step) {
      const int key = 1000 + step;  // never used before
      int gone = -1;
      if (!model.empty() && rng() % 2 == 0) {
        const size_t k = rng() % model.size();
        gone = model[k].key;
        const int64_t at = find(gone);
        ASSERT_GE(at, 0) << "capacity " << capacity << " step " << step;
        model[k] = {key, step};
        cache.Replace(at, crowdedHash(key), {key, step});
      } else {
        const int64_t at = cache.Insert(crowdedHash(key), {key, step}, capacity);
        ASSERT_EQ(cache.At(at).key, key);
        model.push_back({key, step});
        if (model.size() > capacity) {
          gone = model.front().key;
          model.pop_front();
        }
      }
      ASSERT_EQ(cache.Size(), model.size());
      if (gone >= 0) {
        ASSERT_LT(find(gone), 0) << "capacity " << capacity << " step " << step;
      }
      for (const keyed& m : model) {
        const int64_t at = find(m.key);
        ASSERT_GE(at, 0) << "capacity " << capacity << " step " << step << " key " << m.key;
        ASSERT_EQ(cache.At(at).value, m.value);
      }
    }
  }
}

TEST(FifoCache, ALowerCapacityLetsTheOldestGoFromThenOn) {
  FifoCache<keyed> cache;
  for (int k = 0; k < 4; ++k) cache.Insert(crowdedHash(k), {k, k}, 4);
  cache.Insert(crowdedHash(4), {4, 4}, 2);  // replaces the oldest, 0
  cache.Insert(crowdedHash(5), {5, 5}, 2);  // then the next, 1
  auto has = [&](int key) { return cache.Find(crowdedHash(key), [&](const keyed& e) { return e.key == key; }) >= 0; };
  EXPECT_FALSE(has(0));
  EXPECT_FALSE(has(1));
  for (int k : {2, 3, 4, 5}) EXPECT_TRUE(has(k)) << k;
  cache.Clear();
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_FALSE(has(2));
}

}  // namespace
}  // namespace zuv::base
