/*
 * Runs the worker's half of the hand-off against a fake loop on a thread of its own. A test that
 * leaves the loop unstarted gets a busy one: requests stay queued until a time-out, a cancellation
 * or the end of the loop releases the worker. Starting it afterwards and sending one more request
 * shows what became of the earlier ones. The loop's counters are read after a reply, which comes
 * last, so they are settled by then.
 */
#include "app/exec/handoff.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/exec/exec_error.h"
#include "app/exec/testing_exec_test.h"
#include "base/testing/count_allocations.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

using testing::FakeLoop;

TEST(Handoff, InputIsHandledAndDrawnBeforeTheReply) {
  FakeLoop l;
  l.Start();
  EXPECT_FALSE(postExecInputTimeout(l.Loop(), tui::KeyEvent{tui::KeyRune, "a"}, 5s));
  EXPECT_FALSE(postExecInputTimeout(l.Loop(), tui::MouseEvent{1, 2, tui::ButtonPrimary}, 5s));
  EXPECT_EQ(l.keys, 1);
  EXPECT_EQ(l.mice, 1);
  // One frame per request, drawn before its reply: two posts, two draws.
  EXPECT_EQ(l.draws, 2);
}

TEST(Handoff, OtherEventsAreUnsupported) {
  FakeLoop l;
  l.Start();
  auto err = postExecInputTimeout(l.Loop(), tui::ResizeEvent{10, 10}, 5s);
  EXPECT_EQ(err.message(), "unsupported input event tui.ResizeEvent");
  EXPECT_EQ(KindOf(err), ExecErrorKind::Failed);
  // An event the loop cannot handle is still claimed and answered, so it costs a frame like a
  // handled one.
  EXPECT_EQ(l.draws, 1);
}

TEST(Handoff, ABusyLoopTimesOutAndNeverRunsTheLateRequest) {
  FakeLoop l;
  bool ran = false;
  auto err = runExecMainTimeout(l.Loop(), [&]() -> base::Error { ran = true; return {}; }, 50ms);
  EXPECT_EQ(err.message(), "event loop did not acknowledge action within 50ms");
  EXPECT_EQ(KindOf(err), ExecErrorKind::Timeout);
  err = postExecInputTimeout(l.Loop(), tui::KeyEvent{}, 1ms);
  EXPECT_EQ(KindOf(err), ExecErrorKind::Timeout);
  // The loop frees up: both requests are dropped unrun and undrawn.
  l.Start();
  // This request queues behind the two given up, so its reply shows the loop has already passed
  // them; the single draw below is its own.
  EXPECT_FALSE(runExecMainTimeout(l.Loop(), [] { return base::Error{}; }, 5s));
  EXPECT_FALSE(ran);
  EXPECT_EQ(l.keys, 0);
  EXPECT_EQ(l.draws, 1);
}

TEST(Handoff, ARequestTakenInTimeIsAwaitedToItsEnd) {
  // The loop claims the request; the step then takes far longer than the time-out.
  auto lc = std::make_shared<ExecRequestLifecycle>();
  // Claiming first settles the race: the 1ms time-out can no longer give the request up, so the
  // wait lasts the full 100ms and returns the step's error.
  ASSERT_TRUE(lc->Claim());
  std::thread step([lc] {
    std::this_thread::sleep_for(100ms);
    lc->Reply(invalidExec("command {} not found", "\"x\""));
  });
  auto err = awaitExecRequest(lc, 1ms);
  step.join();
  EXPECT_EQ(err.message(), "command \"x\" not found");
  EXPECT_EQ(KindOf(err), ExecErrorKind::Invalid);
  EXPECT_EQ(lc->State(), ExecRequestLifecycle::kTaken);
}

TEST(Handoff, AStepsErrorKeepsItsKind) {
  FakeLoop l;
  l.Start();
  auto err = runExecMainTimeout(l.Loop(), [] { return invalidExec("panel {} not found", "\"nope\""); }, 5s);
  EXPECT_EQ(err.message(), "panel \"nope\" not found");
  EXPECT_EQ(KindOf(err), ExecErrorKind::Invalid);
  // A failing function changes only the reply: the status sync and the draw still happen.
  EXPECT_EQ(l.syncs, 1);
  EXPECT_EQ(l.draws, 1);
}

TEST(Handoff, CancellingTheWorkerEndsItsWaitAndAbandonsTheRequest) {
  FakeLoop l;  // never started
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  ExecLoop loop = l.Loop();
  loop.Ctx = ctx;
  std::thread canceller([&c = cancel] {
    std::this_thread::sleep_for(20ms);
    c.Cancel();
  });
  // With a time-out of an hour, it is the cancellation after 20ms that ends this wait.
  auto err = postExecInputTimeout(loop, tui::KeyEvent{}, std::chrono::hours(1));
  canceller.join();
  EXPECT_TRUE(err.Is(base::ErrCanceled()));
  l.Start();
  // Uses a fresh ExecLoop, since the context in the copy above is cancelled. Its reply proves the
  // abandoned key was passed over.
  EXPECT_FALSE(runExecMainTimeout(l.Loop(), [] { return base::Error{}; }, 5s));
  EXPECT_EQ(l.keys, 0);
}

TEST(Handoff, AWorkersWaiterServesEveryStepAndItsContextsEndStillWakesIt) {
  FakeLoop l;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  ExecLoop loop = l.Loop();
  loop.Ctx = ctx;
  ExecWaiter w(ctx);
  // A replied step costs the wait no allocation: nothing is registered per step.
  for (int i = 0; i < 3; ++i) {
    auto lc = std::make_shared<ExecRequestLifecycle>();
    // Claimed and answered before the wait, so the measured call only has to pick up the reply.
    ASSERT_TRUE(lc->Claim());
    lc->Reply(invalidExec("step {}", i));
    base::Error err;
    EXPECT_EQ(zuv::testing::AllocationsOf([&] { err = w.Await(lc, 5s); }), 0);
    EXPECT_EQ(err.message(), fmt::format("step {}", i));
  }
  l.Start();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(postExecInputTimeout(loop, tui::KeyEvent{tui::KeyRune, "a"}, 5s, w));
  EXPECT_EQ(l.draws, 3);
  // The loop stops taking steps; the worker's end wakes the waiter of the fourth.
  EXPECT_FALSE(runExecMainTimeout(l.Loop(), [&l] { l.running = false; return base::Error{}; }, 5s));
  // Once the thread is joined nobody reads the queue, so the next request cannot be claimed before
  // the cancellation.
  l.th.join();
  std::thread canceller([&c = cancel] {
    std::this_thread::sleep_for(20ms);
    c.Cancel();
  });
  auto err = postExecInputTimeout(loop, tui::KeyEvent{}, std::chrono::hours(1), w);
  canceller.join();
  EXPECT_TRUE(err.Is(base::ErrCanceled()));
}

TEST(Handoff, AReplyCallsTheKernelOnlyForABlockedWaiter) {
  auto early = std::make_shared<ExecRequestLifecycle>();
  early->Reply(invalidExec("early"));
  early->Notify();
  EXPECT_EQ(early->WaitDone(std::nullopt, nullptr)->message(), "early");
  EXPECT_EQ(early->KernelWakes(), 0u);

  auto late = std::make_shared<ExecRequestLifecycle>();
  std::thread loop([late] {
    std::this_thread::sleep_for(20ms);  // the waiter is usually blocked by now
    late->Reply(invalidExec("late"));
  });
  EXPECT_EQ(late->WaitDone(std::nullopt, nullptr)->message(), "late");
  loop.join();
  // The sleep makes a blocked waiter likely, not certain: one wake if it was blocked, none if the
  // reply came first.
  EXPECT_LE(late->KernelWakes(), 1u);
  // A time-out with no reply returns empty.
  auto none = std::make_shared<ExecRequestLifecycle>();
  EXPECT_FALSE(none->WaitDone(std::chrono::steady_clock::now() + 5ms, nullptr));
  // With no deadline, the second argument returning true is what ends the wait, again without a
  // reply.
  EXPECT_FALSE(none->WaitDone(std::nullopt, [] { return true; }));
}

TEST(Handoff, PostingToAClosedQueueFails) {
  FakeLoop l;
  l.q->Close();
  EXPECT_EQ(postExecInputTimeout(l.Loop(), tui::KeyEvent{}, 5s).message(), "failed to post input event: event queue closed");
  EXPECT_EQ(runExecMainTimeout(l.Loop(), [] { return base::Error{}; }, 5s).message(),
            "failed to post main-thread action: event queue closed");
  // An empty stop function is fine here: the post fails before anything could run it.
  EXPECT_EQ(StopExecLoop(l.Loop(), nullptr).message(), "failed to post shutdown request: event queue closed");
}

TEST(Handoff, StopAfterTheLoopEndedReturnsAtOnce) {
  FakeLoop l;
  l.done.second.Cancel();
  EXPECT_FALSE(StopExecLoop(l.Loop(), [] { FAIL(); }));
  // The ended loop is noticed before posting, so the queue stays empty and the stop function is
  // not called.
  EXPECT_EQ(l.q->Len(), 0u);
}

TEST(Handoff, StopRunsOnTheLoopAndWaitsForIt) {
  FakeLoop l;
  l.Start();
  EXPECT_FALSE(StopExecLoop(l.Loop(), [&l] { l.running = false; }));
  // The reply can arrive before the thread has finished, so the done signal is checked only after
  // the join.
  l.th.join();
  EXPECT_TRUE(l.done.first.Done());
}

TEST(Handoff, StopReturnsWhenTheLoopEndsWithoutTakingIt) {
  FakeLoop l;  // ends on its own without ever reading the queue
  std::thread ender([&l] {
    std::this_thread::sleep_for(20ms);
    l.done.second.Cancel();
  });
  // No reply ever comes; the done signal alone releases this wait, and it counts as success.
  EXPECT_FALSE(StopExecLoop(l.Loop(), nullptr));
  ender.join();
}

}  // namespace
}  // namespace zuv::app
