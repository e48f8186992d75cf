#include "tui/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

// Two threads hand an event back and forth through two queues: each taker sleeps in the
// kernel at most once per event it takes and each post wakes it with one call; a post
// with nobody asleep stays out of the kernel.
TEST(EventQueue, APostWakesASleeperWithOneKernelCall) {
  EventQueue there(4), back(4);
  ASSERT_TRUE(there.Post(InterruptEvent{0}));
  EXPECT_EQ(there.KernelWakes(), 0u);
  EXPECT_EQ(Payload(there.Wait()), 0);
  EXPECT_EQ(there.KernelWaits(), 0u);  // an event already waiting is taken without sleeping
  constexpr int kRounds = 2000;
  std::thread echo([&] {
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(back.Post(InterruptEvent{Payload(there.Wait())}));
  });
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(there.Post(InterruptEvent{i}));
    EXPECT_EQ(Payload(back.Wait()), i);
  }
  echo.join();
  for (const EventQueue* q : {&there, &back}) {
    EXPECT_LE(q->KernelWaits(), static_cast<uint64_t>(kRounds) + 2);  // a signal may end a sleep
    EXPECT_LE(q->KernelWakes(), static_cast<uint64_t>(kRounds));
  }
}

// Several takers and one poster: every event is taken once and a close wakes them all.
// A post whose wake-up went missing leaves a taker asleep and the test hangs.
TEST(EventQueue, ManyTakersTakeEveryEventOnce) {
  EventQueue q(8);
  constexpr int kEvents = 4000;
  std::atomic<int64_t> sum{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 4; ++t)
    takers.emplace_back([&] {
      while (auto ev = q.Wait()) {
        sum += Payload(ev);
        ++taken;
      }
    });
  for (int i = 1; i <= kEvents; ++i) ASSERT_TRUE(q.Post(InterruptEvent{i}));
  while (taken.load() < kEvents) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  q.Close();
  for (auto& t : takers) t.join();
  EXPECT_EQ(taken.load(), kEvents);
  EXPECT_EQ(sum.load(), int64_t{kEvents} * (kEvents + 1) / 2);
}

}  // namespace
}  // namespace zuv::tui
