// Scrolling a full scrollback must not allocate: rows, the blank line and the event
// copies are all reused. Counted by replacing the global allocator in this binary.
#include <gtest/gtest.h>

#include "base/testing/count_allocations.h"
#include "xterm/buffer_set.h"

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
  EXPECT_EQ(zuv::testing::AllocationsOf([&] {
              for (int i = 0; i < 10000; ++i) svc->Scroll(erase);
            }),
            0);
  EXPECT_EQ(b.YBase, 1000);
}

}  // namespace
}  // namespace zuv::xterm
