#include "tui/event_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zuv::tui {
namespace {

int Payload(const std::optional<Event>& ev) {
  return std::any_cast<int>(std::get<InterruptEvent>(*ev).data);
}

TEST(EventQueue, FullRingOverflowsWithoutBlocking) {
  EventQueue q(2);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(q.Post(InterruptEvent{i}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(q.Len(), 5u);
  EXPECT_FALSE(q.TryPost(InterruptEvent{99}));  // the ring is full
  EXPECT_EQ(Payload(q.Wait()), 0);
  // The ring has room again, but events still wait in the overflow list: later posts
  // queue behind them (keys typed ahead must not change places).
  EXPECT_FALSE(q.TryPost(InterruptEvent{99}));
  ASSERT_TRUE(q.Post(InterruptEvent{5}));
  std::vector<int> got;
  while (auto ev = q.Poll()) got.push_back(Payload(ev));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5}));
  ASSERT_TRUE(q.TryPost(InterruptEvent{6}));  // empty again: the ring takes it
  EXPECT_EQ(Payload(q.Poll()), 6);
}

TEST(EventQueue, ClosedQueueDropsPostsAndWakesWaiters) {
  EventQueue q(4);
  ASSERT_TRUE(q.Post(InterruptEvent{1}));
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q.Close();
  });
  EXPECT_EQ(Payload(q.Wait()), 1);
  EXPECT_FALSE(q.Wait().has_value());  // woken by Close
  closer.join();
  EXPECT_FALSE(q.Post(InterruptEvent{2}));
  EXPECT_FALSE(q.TryPost(InterruptEvent{3}));
  EXPECT_EQ(q.Len(), 0u);
}

TEST(EventQueue, WaitForTimesOut) {
  EventQueue q(1);
  EXPECT_FALSE(q.WaitFor(std::chrono::milliseconds(10)).has_value());
  std::thread poster([&] { q.Post(ResizeEvent{3, 4}); });
  auto ev = q.WaitFor(std::chrono::seconds(10));
  poster.join();
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(std::get<ResizeEvent>(*ev), (ResizeEvent{3, 4}));
}

}  // namespace
}  // namespace zuv::tui
