/*
 * Tests the debouncer mostly on substitute clocks, so that delays pass without waiting. A manual
 * clock covers bursts and Stop, a clock whose timers cannot be stopped covers late callbacks, and
 * one test uses the real clock to check the thread.
 */
#include "ui/panels/debouncer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "asynctask/manual_clock_testing.h"

namespace zuv::ui {
namespace {

using namespace std::chrono_literals;

// Requests come at 0, 50 and 100 ms, and each restarts the 350 ms delay. The third is therefore
// due at 450: nothing has run at 449, and one more millisecond runs it alone.
TEST(Debouncer, OnlyTheLastOfABurstRunsAfterTheDelay) {
  auto clock = std::make_shared<asynctask::testing::ManualClock>();
  Debouncer d;
  d.Clock = clock;
  d.DelayMs = 350;
  std::vector<int> ran;
  int finished = 0;
  d.OnFinish = [&] { finished++; };
  for (int i = 1; i <= 3; ++i) {
    d.Schedule([&ran, i] { ran.push_back(i); });
    if (i < 3) clock->Advance(50ms);
  }
  clock->Advance(349ms);
  EXPECT_TRUE(ran.empty());
  clock->Advance(1ms);
  EXPECT_EQ(ran, std::vector<int>{3});
  EXPECT_EQ(finished, 1);
  // The timer fires once; a further second adds no run.
  clock->Advance(1s);
  EXPECT_EQ(ran.size(), 1u);
}

TEST(Debouncer, StopDropsTheWaitingRequest) {
  auto clock = std::make_shared<asynctask::testing::ManualClock>();
  Debouncer d;
  d.Clock = clock;
  d.DelayMs = 100;
  bool ran = false;
  d.Schedule([&] { ran = true; });
  d.Stop();
  clock->Advance(1s);
  EXPECT_FALSE(ran);
}

TEST(Debouncer, WithoutDelayTheActionRunsInsideSchedule) {
  for (int64_t delay : {0, -5}) {
    Debouncer d;
    d.DelayMs = delay;
    bool ran = false, finished = false;
    d.OnFinish = [&] { finished = true; };
    d.Schedule([&] { ran = true; });
    EXPECT_TRUE(ran) << delay;
    // OnFinish belongs to delayed actions only, so an immediate one does not report.
    EXPECT_FALSE(finished) << delay;
  }
}

// A clock whose timers have always fired already: Stop never catches them, and the
// test runs their callbacks when it likes.
class LateClock : public asynctask::Clock {
 public:
  struct Late : asynctask::Timer {
    // Returning false says the timer could not be stopped, which leaves the generation check as
    // the only guard.
    bool Stop() override { return false; }
  };
  std::vector<std::function<void()>> fired;
  std::shared_ptr<asynctask::Timer> AfterFunc(asynctask::Duration, std::function<void()> fn) override {
    fired.push_back(std::move(fn));
    return std::make_shared<Late>();
  }
  asynctask::TimePoint Now() override { return {}; }
};

TEST(Debouncer, ALateTimerFindsItsRequestReplacedOrItsOwnerGone) {
  auto clock = std::make_shared<LateClock>();
  std::vector<int> ran;
  {
    Debouncer d;
    d.Clock = clock;
    d.DelayMs = 10;
    d.Schedule([&] { ran.push_back(1); });
    d.Schedule([&] { ran.push_back(2); });
    // The callback carries generation 1 while the second Schedule has moved the state on to 2, so
    // it returns without running its action.
    clock->fired[0]();  // the first request was replaced before its callback looked
    EXPECT_TRUE(ran.empty());
    clock->fired[1]();
    EXPECT_EQ(ran, std::vector<int>{2});
    d.Schedule([&] { ran.push_back(3); });
  }
  // The callback holds the state only weakly, and that state went with the debouncer at the end of
  // the block, so there is nothing left to lock.
  clock->fired[2]();  // the debouncer is gone
  EXPECT_EQ(ran, std::vector<int>{2});
}

TEST(Debouncer, TheRealClockRunsTheActionOnItsOwnThread) {
  Debouncer d;
  d.DelayMs = 1;
  std::mutex mu;
  std::condition_variable cv;
  std::thread::id ranOn;
  bool done = false;
  d.Schedule([&] {
    std::lock_guard<std::mutex> lock(mu);
    ranOn = std::this_thread::get_id();
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu);
  // The predicate covers an action that finished before the wait began, when its notification
  // would find no waiter. Ten seconds is only the limit for a failure.
  ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return done; }));
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace zuv::ui
