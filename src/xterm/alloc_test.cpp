// Scrolling a full scrollback must not allocate: rows, the blank line and the event
// copies are all reused. Counted by replacing the global allocator in this binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "xterm/buffer_set.h"

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  if (counting) ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zuv::xterm {
namespace {

TEST(AllocationTest, FullRingScrollsWithoutAllocating) {
  auto opts = NewOptionsService(nullptr);
  auto svc = NewBufferService(*opts);
  Buffer& b = *svc->buffer();
  // Markers follow the ring's events while it scrolls.
  std::vector<MarkerPtr> markers;
  for (int i = 0; i < 3; ++i) markers.push_back(b.AddMarker(1020 + i));
  AttributeData erase;
  for (int i = 0; i < 1100; ++i) svc->Scroll(erase);
  ASSERT_TRUE(b.Lines->IsFull());
  counting = true;
  allocations = 0;
  for (int i = 0; i < 10000; ++i) svc->Scroll(erase);
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(b.YBase, 1000);
}

}  // namespace
}  // namespace zuv::xterm
