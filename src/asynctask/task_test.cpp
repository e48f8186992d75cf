/*
 * Drives Task through debounce, cancellation, keys and delivery with a hand-moved clock and jobs
 * that run inline, so the order of events is fixed. Advance fires the timers and runs the work
 * inside the call; results then sit in Loop's queue until Drain applies them, and Fixture's log
 * shows both steps. The gap between work and Drain stands for a request still running. Only the
 * last test uses the real clock and real workers, to close tasks while other threads are active.
 */
#include "asynctask/task.h"
#include "asynctask/manual_clock_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zuv::asynctask {
namespace {

using namespace std::chrono_literals;

using FakeClock = asynctask::testing::ManualClock;

// Closures posted for the "UI loop"; Drain runs them on the test thread.
struct Loop {
  // Workers in the last test post from their own threads.
  std::mutex mu;
  std::vector<std::function<void()>> queue;
  bool refuse = false;
  Post MakePost() {
    // Holds a plain pointer to the Loop, so the Loop must outlive any use of this Post.
    return [this](std::function<void()> fn) -> base::Error {
      std::lock_guard<std::mutex> lock(mu);
      if (refuse) return base::Error::New("loop closed");
      queue.push_back(std::move(fn));
      return {};
    };
  }
  // Returns how many closures ran, counting those whose result was superseded and not applied.
  int Drain() {
    int n = 0;
    for (;;) {
      std::vector<std::function<void()>> q;
      {
        std::lock_guard<std::mutex> lock(mu);
        // The closures run with mu released because applying a result can start the next request,
        // which posts here again. The outer loop picks up what was added that way.
        q.swap(queue);
      }
      if (q.empty()) return n;
      for (auto& f : q) {
        f();
        ++n;
      }
    }
  }
};

TaskOptions Inline(std::shared_ptr<FakeClock> clock, Duration delay, Duration maxWait = Duration::zero(),
                   bool keep = false) {
  TaskOptions o;
  o.Delay = delay;
  o.MaxWait = maxWait;
  o.Clock = std::move(clock);
  o.KeepRunning = keep;
  // Start calls Run after releasing the state's mutex, so a job run inline can lock it again.
  o.Run = [](std::function<void()> job) { job(); };
  return o;
}

struct Fixture {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  Loop loop;
  std::vector<std::string> log;  // "work X@ms", "apply X"
  Task<std::string>::Work Work(std::string name) {
    return [this, name](const base::Context&) -> base::Result<std::string> {
      log.push_back("work " + name + "@" +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(clock->Elapsed()).count()));
      return name;
    };
  }
  Task<std::string>::Apply Apply() {
    return [this](std::string v, base::Error err) { log.push_back("apply " + (err ? err.message() : v)); };
  }
};

TEST(Task, BurstStartsAtMaxWait) {
  Fixture f;
  Task<std::string> t(f.loop.MakePost(), Inline(f.clock, 150ms, 400ms));
  for (std::string n : {"a", "b", "c", "d"}) {
    t.Schedule(f.Work(n), f.Apply());
    // Timers firing at 150, 250 and 350 each find a later due time and re-arm. The last request,
    // made at 300, would be due at 450 but is cut to 400, so its work runs within the fourth
    // Advance.
    f.clock->Advance(100ms);
  }
  // Now at 400 ms: the last request was capped at the burst's deadline.
  f.clock->Advance(0ms);
  f.loop.Drain();
  EXPECT_EQ(f.log, (std::vector<std::string>{"work d@400", "apply d"}));
  EXPECT_FALSE(t.Pending());
  // The burst ended: a new request waits its full delay again.
  t.Schedule(f.Work("e"), f.Apply());
  // Starting d cleared the old deadline, so e, requested at 400, is due at 550 and must not have
  // run at 549.
  f.clock->Advance(149ms);
  EXPECT_EQ(f.log.size(), 2u);
  f.clock->Advance(1ms);
  EXPECT_EQ(f.log.back(), "work e@550");
}

TEST(Task, OnlyTheLastOfCloseRequestsRuns) {
  Fixture f;
  Task<std::string> t(f.loop.MakePost(), Inline(f.clock, 150ms));
  for (std::string n : {"a", "b", "c"}) {
    t.Schedule(f.Work(n), f.Apply());
    f.clock->Advance(50ms);
  }
  // The clock stands at a timer's own due time while its action runs, so c, requested at 100, logs
  // 250 and not the end of this long step.
  f.clock->Advance(1s);
  f.loop.Drain();
  EXPECT_EQ(f.log, (std::vector<std::string>{"work c@250", "apply c"}));
}

// A burst of requests (one per typed key) takes over the waiting request: the timer is
// armed once for the burst and once more when it fires early, not once per request.
TEST(Task, BurstArmsNoTimerPerRequest) {
  struct CountingClock : FakeClock {
    int armed = 0;
    // Sees the first arming and every re-arming alike, since both go through AfterFunc.
    std::shared_ptr<Timer> AfterFunc(Duration d, std::function<void()> fn) override {
      ++armed;
      return FakeClock::AfterFunc(d, std::move(fn));
    }
  };
  Fixture f;
  auto clock = std::make_shared<CountingClock>();
  // Work reads the time from f.clock, so it has to be the clock the task uses.
  f.clock = clock;
  Task<std::string> t(f.loop.MakePost(), Inline(clock, 150ms));
  for (int i = 0; i < 100; i++) {
    t.Schedule(f.Work(std::to_string(i)), f.Apply());
    clock->Advance(10ms);
  }
  EXPECT_TRUE(f.log.empty());
  // The timer fires at 150, 290, 430 and so on up to 990, re-arming 140 ms ahead each time, which
  // makes 8 armings so far.
  EXPECT_LE(clock->armed, 10);  // about one per 150 ms of the 1 s burst; one per request was 100
  // From 1000 to 1139: the timer set for 1130 fires 10 ms early, because request 99 came at 990
  // and is due at 1140.
  clock->Advance(139ms);
  EXPECT_TRUE(f.log.empty());
  clock->Advance(1ms);
  f.loop.Drain();
  EXPECT_EQ(f.log, (std::vector<std::string>{"work 99@1140", "apply 99"}));
  EXPECT_FALSE(t.Pending());
}

TEST(Task, NewRequestCancelsTheRunningOne) {
  Fixture f;
  Task<std::string> t(f.loop.MakePost(), Inline(f.clock, 0ms));
  base::Context ctxA = base::Context::Background();
  t.Schedule(
      [&](const base::Context& ctx) -> base::Result<std::string> {
        // The copy lets the test watch for cancellation after the work has returned.
        ctxA = ctx;
        return std::string("A");
      },
      f.Apply());
  // A's result is posted but not applied: it is still the current request.
  ASSERT_TRUE(t.Pending());
  EXPECT_FALSE(ctxA.Done());
  t.Schedule(f.Work("B"), f.Apply());
  EXPECT_TRUE(ctxA.Done());
  // Two closures are queued; A's finds B current and returns without applying.
  f.loop.Drain();
  EXPECT_EQ(f.log, (std::vector<std::string>{"work B@0", "apply B"}));
}

TEST(Task, KeepRunningQueuesTheNewestBehindTheRunningOne) {
  Fixture f;
  Task<std::string> t(f.loop.MakePost(), Inline(f.clock, 0ms, 0ms, true));
  t.Schedule(f.Work("A"), f.Apply());
  t.Schedule(f.Work("B"), f.Apply());
  // Replaces B in the single queue slot, so B's work never runs.
  t.Schedule(f.Work("C"), f.Apply());
  EXPECT_EQ(f.log, (std::vector<std::string>{"work A@0"}));
  // Applying A makes C current and starts it only after A's apply has returned; C's result lands
  // in the queue during this Drain and is applied in its next round.
  f.loop.Drain();
  EXPECT_EQ(f.log, (std::vector<std::string>{"work A@0", "apply A", "work C@0", "apply C"}));
}

TEST(Task, EqualKeysAreDroppedUntilInvalidate) {
  Fixture f;
  Task<std::string> t(f.loop.MakePost(), Inline(f.clock, 0ms));
  t.ScheduleKey(std::string("k"), f.Work("1"), f.Apply());
  f.loop.Drain();
  // The key outlives the applied result, so this is dropped although nothing is pending.
  t.ScheduleKey(std::string("k"), f.Work("2"), f.Apply());
  f.loop.Drain();
  EXPECT_EQ(f.log, (std::vector<std::string>{"work 1@0", "apply 1"}));
  // A key of another type with the same text is another key.
  t.ScheduleKey(1, f.Work("3"), f.Apply());
  t.ScheduleKey(1, f.Work("4"), f.Apply());
  // Forgets the key but leaves request 3 current. Request 5 is then accepted and supersedes it,
  // which is why the log has "work 3" without an "apply 3".
  t.Invalidate();
  t.ScheduleKey(1, f.Work("5"), f.Apply());
  f.loop.Drain();
  EXPECT_EQ(f.log, (std::vector<std::string>{"work 1@0", "apply 1", "work 3@0", "work 5@0", "apply 5"}));
  // A request without key in between makes the key new again.
  t.Schedule(f.Work("6"), f.Apply());
  t.ScheduleKey(1, f.Work("7"), f.Apply());
  f.loop.Drain();
  EXPECT_EQ(f.log.back(), "apply 7");
}

TEST(Task, ThrowingWorkBecomesAnError) {
  Fixture f;
  Task<std::string> t(f.loop.MakePost(), Inline(f.clock, 0ms));
  // Invoke catches the exception and hands it to apply as the error, through the same delivery as
  // a normal result.
  t.Schedule([](const base::Context&) -> base::Result<std::string> { throw std::runtime_error("boom"); },
             f.Apply());
  f.loop.Drain();
  EXPECT_EQ(f.log, (std::vector<std::string>{"apply async task panic: boom"}));
}

TEST(Task, WithoutDeliveryWorkRunsInsideSchedule) {
  Fixture f;
  // Without a Post no due time is set, so the 150 ms delay is ignored, and Start calls work and
  // apply directly without going through Run.
  Task<std::string> t(nullptr, Inline(f.clock, 150ms, 400ms));
  t.Schedule(f.Work("x"), f.Apply());
  EXPECT_EQ(f.log, (std::vector<std::string>{"work x@0", "apply x"}));
  EXPECT_FALSE(t.Pending());
}

TEST(Task, FlushStopCloseAndSetPost) {
  Fixture f;
  Task<std::string> t(f.loop.MakePost(), Inline(f.clock, 150ms));
  t.Schedule(f.Work("a"), f.Apply());
  // Flush clears the due time before calling Start, which would otherwise see 150 ms left and
  // re-arm.
  t.Flush();
  EXPECT_EQ(f.log, (std::vector<std::string>{"work a@0"}));
  f.clock->Advance(1s);  // the stopped timer's firing is harmless
  f.loop.Drain();
  EXPECT_EQ(f.log.size(), 2u);

  t.Schedule(f.Work("b"), f.Apply());
  t.Stop();
  f.clock->Advance(1s);
  EXPECT_FALSE(t.Pending());

  // SetPost while a result is on its way: the result is discarded.
  t.Schedule(f.Work("c"), f.Apply());
  f.clock->Advance(150ms);
  Loop other;
  t.SetPost(other.MakePost());
  // The closure still runs, but SetPost left no current request, so it returns before apply.
  f.loop.Drain();
  EXPECT_EQ(f.log.back(), "work c@2150");

  t.Close();
  t.Schedule(f.Work("d"), f.Apply());
  f.clock->Advance(1s);
  EXPECT_EQ(other.Drain(), 0);
  EXPECT_FALSE(t.Pending());
}

TEST(Task, RefusedDeliveryArmsTheQueuedRequestAndForgetsTheKey) {
  Fixture f;
  Task<std::string> t(f.loop.MakePost(), Inline(f.clock, 0ms));
  f.loop.refuse = true;
  t.ScheduleKey(7, f.Work("a"), f.Apply());
  // When the post fails, Worker finishes the request itself and, with none queued, clears the key.
  // That is what lets the next request with key 7 through.
  EXPECT_FALSE(t.Pending());
  f.loop.refuse = false;
  t.ScheduleKey(7, f.Work("b"), f.Apply());
  f.loop.Drain();
  EXPECT_EQ(f.log, (std::vector<std::string>{"work a@0", "work b@0", "apply b"}));
}

TEST(Task, DestroyedWithArmedTimerAndRunningWorker) {
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  std::atomic<bool> finished{false};
  // Outside the block because a worker can outlast its task and still hold the Post.
  Loop loop;
  {
    TaskOptions o;
    o.Delay = 10ms;
    // Clock and Run are left empty, which selects the real clock and RunOnWorker.
    Task<int> running(loop.MakePost(), o);
    running.Schedule(
        [&](const base::Context& ctx) -> base::Result<int> {
          {
            std::lock_guard<std::mutex> lock(mu);
            started = true;
          }
          cv.notify_all();
          ctx.Wait(5s);
          finished = true;
          return 1;
        },
        [](int, base::Error) { ADD_FAILURE() << "applied after destruction"; });
    std::unique_lock<std::mutex> lock(mu);
    // Without this wait the block could end before the 10 ms timer fired, and no worker would be
    // running when the task closes.
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return started; }));
    TaskOptions slow;
    slow.Delay = 20ms;
    Task<int> armed(loop.MakePost(), slow);
    armed.Schedule([](const base::Context&) -> base::Result<int> { return 2; },
                   [](int, base::Error) { ADD_FAILURE() << "applied after destruction"; });
  }
  // The work writes to locals of this test, so give it up to 500 x 10 ms = 5 s to finish before
  // they go away.
  for (int i = 0; i < 500 && !finished; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(finished);
  std::this_thread::sleep_for(50ms);  // the armed timer fires into the closed task
  loop.Drain();
}

}  // namespace
}  // namespace zuv::asynctask
