#include "base/wake_word.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zuv::base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WakeWord, AWakeWithNobodyWaitingStaysOutOfTheKernel) {
  WakeWord w;
  const uint32_t seen = w.Seen();
  for (int i = 0; i < 5; ++i) w.WakeAll();
  EXPECT_EQ(w.KernelWakes(), 0u);
  EXPECT_NE(w.Seen(), seen);
  // A wait on a word that moved since it was read returns at once.
  const auto start = Clock::now();
  w.Wait(seen, std::nullopt);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(WakeWord, AWaitEndsAtItsTimeOrWhenWoken) {
  WakeWord w;
  const auto until = Clock::now() + 20ms;
  w.Wait(w.Seen(), until);  // may return early: callers check again
  for (uint32_t s = w.Seen(); Clock::now() < until; s = w.Seen()) w.Wait(s, until);
  EXPECT_GE(Clock::now(), until);
  w.Wait(w.Seen(), Clock::now() - 1s);  // a time already past returns

  std::atomic<bool> flag{false};
  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    flag = true;
    w.WakeAll();
  });
  for (uint32_t s = w.Seen(); !flag; s = w.Seen()) w.Wait(s, std::nullopt);
  waker.join();
}

// Two threads hand a token back and forth many times: a lost wake-up hangs the test.
TEST(WakeWord, PingPongLosesNoWakeUp) {
  WakeWord w;
  std::atomic<int> turn{0};
  constexpr int kRounds = 20000;
  auto play = [&](int me) {
    for (int i = 0; i < kRounds; ++i) {
      for (uint32_t s = w.Seen(); turn.load() % 2 != me; s = w.Seen()) w.Wait(s, std::nullopt);
      turn.fetch_add(1);
      w.WakeAll();
    }
  };
  std::thread a(play, 0), b(play, 1);
  a.join();
  b.join();
  EXPECT_EQ(turn.load(), 2 * kRounds);
}

}  // namespace
}  // namespace zuv::base
