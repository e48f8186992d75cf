#include "base/context.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "base/exec.h"
#include "base/timer.h"
#include "base/timer_start.h"

namespace zuv::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverDone) {
  auto bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Wait(1ms));
}

TEST(Context, CancelPropagatesToChildrenNotParents) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_gc] = WithCancel(child);
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_FALSE(parent.Done());
  EXPECT_TRUE(child.Err().Is(ErrCanceled()));
  cancel_parent();
  EXPECT_TRUE(parent.Done());
}

TEST(Context, ChildOfCancelledParentStartsCancelled) {
  auto [parent, cancel] = WithCancel(Context::Background());
  cancel();
  auto [child, c2] = WithCancel(parent);
  EXPECT_TRUE(child.Done());
}

TEST(Context, DeadlineExpiresAndWakesWaiters) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 300ms);
  auto [child, c2] = WithCancel(ctx);
  EXPECT_FALSE(ctx.Done());
  EXPECT_TRUE(child.Wait(5s));
  EXPECT_TRUE(ctx.Err().Is(ErrDeadlineExceeded()));
  EXPECT_TRUE(child.Err().Is(ErrDeadlineExceeded()));
}

TEST(Context, HandleCancelsOnDestruction) {
  Context ctx = Context::Background();
  {
    auto [c, cancel] = WithCancel(Context::Background());
    ctx = c;
  }
  EXPECT_TRUE(ctx.Done());
}

TEST(Context, AfterDoneRunsOnceOnCancelOrAtOnce) {
  std::atomic<int> n{0};
  auto [ctx, cancel] = WithCancel(Context::Background());
  ctx.AfterDone([&] { n++; });
  EXPECT_EQ(n.load(), 0);
  cancel();
  cancel();
  EXPECT_EQ(n.load(), 1);
  ctx.AfterDone([&] { n++; });
  EXPECT_EQ(n.load(), 2);
}

TEST(Context, WaitFromAnotherThread) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread t([c = std::move(cancel)]() mutable {
    std::this_thread::sleep_for(5ms);
    c();
  });
  ctx.Wait();
  EXPECT_TRUE(ctx.Done());
  t.join();
}

// A timed wait sleeps in the kernel until its time, once: a wrong clock or an
// absolute time read as relative would return at once and spin.
TEST(Context, ATimedWaitSleepsOnceUntilItsTime) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ctx.Wait(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_GE(ctx.KernelWaits(), 1u);
  EXPECT_LE(ctx.KernelWaits(), 3u);  // a signal may end a sleep early
  // A deadline sooner than the wait's time ends it, cancelled by the waiter.
  auto [soon, c2] = WithTimeout(ctx, 20ms);
  EXPECT_TRUE(soon.Wait(10s));
  EXPECT_TRUE(soon.Err().Is(ErrDeadlineExceeded()));
  EXPECT_LE(soon.KernelWaits(), 3u);
  // A context already done never enters the kernel.
  cancel();
  const uint64_t before = ctx.KernelWaits();
  EXPECT_TRUE(ctx.Wait(10s));
  EXPECT_EQ(ctx.KernelWaits(), before);
}

// A cancel that races a waiter that is about to sleep ends the wait: a lost wake-up
// hangs the test.
TEST(Context, CancelRacingAWaitIsNeverLost) {
  for (int i = 0; i < 300; ++i) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::thread t([&c = cancel] { c(); });
    ctx.Wait();
    t.join();
    EXPECT_TRUE(ctx.Done());
  }
}

TEST(Timer, RunsAfterDelayAndStops) {
  TimerService svc;
  std::atomic<int> ran{0};
  auto [done, signal] = WithCancel(Context::Background());
  svc.AfterFunc(1ms, [&ran, s = std::make_shared<CancelHandle>(std::move(signal))] {
    ran++;
    (*s)();
  });
  auto stopped = svc.AfterFunc(10s, [&] { ran += 100; });
  EXPECT_TRUE(done.Wait(5s));
  EXPECT_TRUE(stopped.Stop());
  EXPECT_FALSE(stopped.Stop());
  EXPECT_EQ(ran.load(), 1);
}

// The times a thread of this process gave up the processor to wait.
int64_t VoluntarySwitches(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(24));
  return -1;
}

// The worker's thread, learnt from a timer it runs; a far-off timer then keeps it asleep.
pid_t AsleepWorker(TimerService& svc) {
  auto tid = std::make_shared<std::atomic<pid_t>>(0);
  auto [ran, signal] = WithCancel(Context::Background());
  svc.AfterFunc(0ms, [tid, s = std::make_shared<CancelHandle>(std::move(signal))] {
    *tid = static_cast<pid_t>(::syscall(SYS_gettid));
    (*s)();
  });
  if (!ran.Wait(5s)) return 0;
  svc.AfterFunc(1h, [] {});
  std::this_thread::sleep_for(20ms);
  return tid->load();
}

// A debounce stops its timer and arms a later one on every key: the worker, asleep
// until the earliest timer, is not woken for any of them.
TEST(Timer, ArmingALaterTimerDoesNotWakeTheWorker) {
  TimerService svc;
  const pid_t tid = AsleepWorker(svc);
  ASSERT_NE(tid, 0);
  const int64_t before = VoluntarySwitches(tid);
  ASSERT_GE(before, 0);
  for (int i = 0; i < 1000; i++) EXPECT_TRUE(svc.AfterFunc(2h, [] {}).Stop());
  std::this_thread::sleep_for(20ms);
  EXPECT_LE(VoluntarySwitches(tid) - before, 1);  // at most a spurious wake-up
  // An earlier timer still wakes it in time.
  auto [done, signal] = WithCancel(Context::Background());
  svc.AfterFunc(1ms, [s = std::make_shared<CancelHandle>(std::move(signal))] { (*s)(); });
  EXPECT_TRUE(done.Wait(5s));
}

// Each key arms timeouts and debounces and stops them again: their times falling due
// one after another must not wake the worker, only the first one it sleeps until.
TEST(Timer, StoppedTimersDoNotWakeTheWorkerWhenTheirTimeComes) {
  TimerService svc;
  const pid_t tid = AsleepWorker(svc);
  ASSERT_NE(tid, 0);
  EXPECT_TRUE(svc.AfterFunc(150ms, [] {}).Stop());  // the worker now sleeps until this one
  std::this_thread::sleep_for(30ms);
  const int64_t before = VoluntarySwitches(tid);
  ASSERT_GE(before, 0);
  for (int i = 0; i < 40; i++) EXPECT_TRUE(svc.AfterFunc(250ms + i * 3ms, [] {}).Stop());
  std::this_thread::sleep_for(500ms);
  // Woken by the first and maybe a spurious wake-up; not forty times.
  EXPECT_LE(VoluntarySwitches(tid) - before, 3);
  // A live timer among stopped ones still runs, once.
  std::atomic<int> ran{0};
  auto [done, signal] = WithCancel(Context::Background());
  // Far enough ahead that a loaded machine still stops them before their time.
  for (int i = 0; i < 10; i++) EXPECT_TRUE(svc.AfterFunc(200ms + i * 1ms, [&ran] { ran += 100; }).Stop());
  svc.AfterFunc(205ms, [&ran, s = std::make_shared<CancelHandle>(std::move(signal))] {
    ran++;
    (*s)();
  });
  EXPECT_TRUE(done.Wait(5s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ran.load(), 1);
}

// The child's exit code when the system lets it take no other uid.
constexpr int kCannotDrop = 5;

// The child half of the next test: a process that may start no thread (the uid it
// takes already has its cap) finds the timer service's first start an error.
TEST(TimerChild, Run) {
  if (!getenv("ZUV_TIMER_CHILD")) GTEST_SKIP() << "runs only as the timer start test's child";
  struct rlimit none{0, 0};
  if (::setrlimit(RLIMIT_NPROC, &none) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kCannotDrop);
  Error err = TryDefaultTimers();
  ::_exit(err && err.message().rfind("cannot start a thread: ", 0) == 0 ? 0 : 4);
}

TEST(DefaultTimers, AFirstStartWithoutThreadsIsAnError) {
  if (::getuid() != 0) GTEST_SKIP() << "a cap on threads binds only a uid that root can take";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("ZUV_TIMER_CHILD", "1", 1);
    ::execl("/proc/self/exe", "timer-child", "--gtest_filter=TimerChild.Run", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == kCannotDrop) GTEST_SKIP() << "no other uid to take here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WorkerGroup, JoinsAndReportsPanics) {
  std::atomic<int> n{0};
  std::string panic;
  std::mutex mu;
  {
    WorkerGroup g;
    g.OnPanic = [&](const Error& e) {
      std::lock_guard<std::mutex> l(mu);
      panic = e.message();
    };
    for (int i = 0; i < 4; i++) g.Go([&] { n++; });
    g.Go([] { throw std::runtime_error("boom"); });
  }
  EXPECT_EQ(n.load(), 4);
  EXPECT_EQ(panic, "async task panic: boom");
}

TEST(WorkerGroup, MayBeDestroyedFromItsOwnWorker) {
  std::atomic<bool> finished{false};
  auto group = std::make_shared<std::unique_ptr<WorkerGroup>>(std::make_unique<WorkerGroup>());
  std::atomic<bool> other_ran{false};
  (*group)->Go([&] { other_ran = true; });
  (*group)->Go([group, &finished] {
    group->reset();  // joins the other worker, hands this one to the late joiner
    finished = true;
  });
  for (int i = 0; i < 500 && !finished; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(other_ran.load());
}


// A server asks with TryGo and answers its client when the system has no thread left;
// Go keeps throwing, as std::thread does.
TEST(WorkerGroup, AThreadThatCannotStartIsAnErrorForTryGo) {
  WorkerGroup g;
  std::atomic<int> ran{0};
  FailThreadStartsForTesting([] { return true; });
  Error err = g.TryGo([&] { ran++; });
  EXPECT_THROW(g.Go([&] { ran++; }), std::system_error);
  FailThreadStartsForTesting(nullptr);
  EXPECT_EQ(err.message(), "cannot start a thread: Resource temporarily unavailable");
  EXPECT_FALSE(g.TryGo([&] { ran++; }));
  g.Wait();
  EXPECT_EQ(ran.load(), 1);
}
TEST(WorkerGroup, GoOrRunRunsHereWhenNoThreadCanStart) {
  WorkerGroup g;
  std::thread::id ranOn;
  FailThreadStartsForTesting([] { return true; });
  g.GoOrRun([&] { ranOn = std::this_thread::get_id(); });
  FailThreadStartsForTesting(nullptr);
  EXPECT_EQ(ranOn, std::this_thread::get_id()) << "ran before GoOrRun returned, on the caller";
  g.GoOrRun([&] { ranOn = std::this_thread::get_id(); });
  g.Wait();
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

// The lower priority is the calling thread's alone, and the programs it starts inherit
// it: that is what keeps a background read's git runs out of the way.
TEST(LowerThreadPriority, OnlyTheCallerAndWhatItStarts) {
  errno = 0;
  const int before = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  int inThread = 0;
  std::string childNice;
  std::thread t([&] {
    LowerThreadPriority();
    inThread = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    Command c;
    c.Program = "nice";
    RunResult r = zuv::base::Run(c);
    childNice = r.Output;
  });
  t.join();
  const int want = std::min(before + 10, 19);
  EXPECT_EQ(inThread, want);
  EXPECT_EQ(childNice, std::to_string(want) + "\n");
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), before);
}

}  // namespace
}  // namespace zuv::base
