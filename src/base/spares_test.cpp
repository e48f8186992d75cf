#include "base/spares.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace zuv::base {
namespace {

struct smallSpares {
  using Item = std::vector<int32_t>;
  static constexpr size_t Count = 3;
  static bool Keep(const Item& v) { return v.capacity() > 0 && v.capacity() <= 100; }
};
using testPool = ThreadSpares<smallSpares>;

// Empties this thread's pool, so each test starts from none kept.
void drainTestPool() {
  while (testPool::SizeForTesting() > 0) testPool::Take();
}

std::vector<int32_t> withCapacity(size_t n) {
  std::vector<int32_t> v;
  v.reserve(n);
  return v;
}

TEST(ThreadSpares, TakesTheLastGivenWithItsStorage) {
  drainTestPool();
  EXPECT_EQ(testPool::Take().capacity(), 0u);  // none kept: a new, empty item
  auto a = withCapacity(10), b = withCapacity(20);
  const int32_t *pa = a.data(), *pb = b.data();
  testPool::Give(std::move(a));
  testPool::Give(std::move(b));
  auto first = testPool::Take();
  auto second = testPool::Take();
  EXPECT_EQ(first.data(), pb);
  EXPECT_EQ(second.data(), pa);
  EXPECT_EQ(testPool::Take().capacity(), 0u);
}

TEST(ThreadSpares, KeepsUnderItsCountAndSizeCaps) {
  drainTestPool();
  struct give {
    size_t capacity;
    size_t keptAfter;
  };
  const give cases[] = {
      {0, 0},    // nothing to keep
      {101, 0},  // over the size cap
      {100, 1}, {1, 2}, {50, 3},
      {10, 3},  // the pool is full
  };
  for (const give& c : cases) {
    testPool::Give(withCapacity(c.capacity));
    EXPECT_EQ(testPool::SizeForTesting(), c.keptAfter) << "capacity " << c.capacity;
  }
  EXPECT_EQ(testPool::Take().capacity(), 50u);
  drainTestPool();
}

TEST(ThreadSpares, PoolsArePerThread) {
  drainTestPool();
  testPool::Give(withCapacity(10));
  size_t seenThere = 99, keptThere = 99;
  std::thread([&] {
    seenThere = testPool::Take().capacity();
    testPool::Give(withCapacity(20));
    keptThere = testPool::SizeForTesting();
  }).join();
  EXPECT_EQ(seenThere, 0u);
  EXPECT_EQ(keptThere, 1u);
  EXPECT_EQ(testPool::SizeForTesting(), 1u);
  EXPECT_EQ(testPool::Take().capacity(), 10u);
}

// Made before the pool on its thread, so it ends after it, giving back and taking
// then: both must leave the ended pool alone (under ASan, a push into the ended pool's
// freed list fails the test) and free what they hold.
struct endsAfterThePool {
  std::vector<int32_t> held = withCapacity(40);
  bool* ran = nullptr;
  ~endsAfterThePool() {
    testPool::Give(std::move(held));
    auto taken = testPool::Take();
    const bool tookNone = taken.capacity() == 0;
    testPool::Give(std::move(taken));
    testPool::Give(withCapacity(30));
    if (ran) *ran = tookNone && testPool::SizeForTesting() == 0;
  }
};

TEST(ThreadSpares, GiveBackAfterTheThreadsPoolEnded) {
  bool ran = false;
  std::thread([&] {
    thread_local endsAfterThePool late;
    late.ran = &ran;
    testPool::Give(withCapacity(10));  // no pool yet: freed, and none made
    EXPECT_EQ(testPool::SizeForTesting(), 0u);
    testPool::Take();  // makes the pool, after late
    testPool::Give(withCapacity(20));
    EXPECT_EQ(testPool::SizeForTesting(), 1u);
  }).join();
  EXPECT_TRUE(ran);
}

TEST(ReserveGeometric, GrowingByOneReallocatesLogarithmically) {
  std::vector<int32_t> v;
  int reallocations = 0;
  for (size_t n = 1; n <= 4096; ++n) {
    const size_t before = v.capacity();
    ReserveGeometric(v, n);
    EXPECT_GE(v.capacity(), n);
    if (v.capacity() != before) {
      reallocations++;
      EXPECT_GE(v.capacity(), std::max<size_t>(n, before * 2));
    }
  }
  EXPECT_LE(reallocations, 13);
  ReserveGeometric(v, 100000);  // a jump past double takes what it asks
  EXPECT_EQ(v.capacity(), 100000u);
}

}  // namespace
}  // namespace zuv::base
