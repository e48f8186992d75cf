/*
 * Drives the log flow with a manual clock and a queue that stands in for the UI loop. Lines go in
 * through Add, nothing is delivered until runLoop runs the queued steps, and time moves only by
 * Advance, so the counts of kept and dropped lines come out exact. The tests cover batching, the
 * rate and its notes, the cutting of long lines and a loop that takes no more steps.
 */
#include "app/lspsync/log_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "asynctask/manual_clock_testing.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using FlowLine = ServerLogFlow::Line;

// A flow whose UI loop is a queue the test runs by hand.
struct FlowRig {
  std::shared_ptr<asynctask::testing::ManualClock> clock = std::make_shared<asynctask::testing::ManualClock>();
  std::mutex mu;
  std::deque<std::function<void()>> queue;
  std::vector<std::vector<FlowLine>> delivered;
  std::shared_ptr<ServerLogFlow> flow;

  explicit FlowRig(ServerLogFlow::Limits limits = {}) {
    flow = ServerLogFlow::Make(
        clock,
        [this](std::function<void()> fn) {
          std::lock_guard<std::mutex> lock(mu);
          queue.push_back(std::move(fn));
          return true;
        },
        [this](std::vector<FlowLine> lines) { delivered.push_back(std::move(lines)); }, limits);
  }
  size_t waiting() {
    std::lock_guard<std::mutex> lock(mu);
    return queue.size();
  }
  // Runs what the loop holds now.
  void runLoop() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> lock(mu);
      now.swap(queue);
    }
    // Runs without the mutex, so a step may post again; what it posts stays in the queue for the
    // next runLoop.
    for (auto& fn : now) fn();
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& batch : delivered)
      for (const auto& l : batch) out.push_back(l.Server + " " + l.Level + ": " + l.Text);
    return out;
  }
};

// The 300 lines fit the default burst of 500, and the clock stands still, so no refill plays a
// part. With the line from the other server, 301 wait in one batch.
TEST(ServerLogFlow, ManyLinesAreOneStepOfTheLoop) {
  FlowRig rig;
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) rig.flow->Add("py", "info", "line " + std::to_string(i));
  });
  writer.join();
  rig.flow->Add("c", "error", "other server");
  EXPECT_EQ(rig.waiting(), 1u) << "one step waits for all of them";
  rig.runLoop();
  ASSERT_EQ(rig.delivered.size(), 1u);
  ASSERT_EQ(rig.delivered[0].size(), 301u);
  EXPECT_EQ(rig.delivered[0].front(), (FlowLine{"py", "info", "line 0"}));
  EXPECT_EQ(rig.delivered[0][299], (FlowLine{"py", "info", "line 299"}));
  EXPECT_EQ(rig.delivered[0].back(), (FlowLine{"c", "error", "other server"}));

  rig.flow->Add("py", "info", "later");
  EXPECT_EQ(rig.waiting(), 1u) << "the next line posts the next step";
}

TEST(ServerLogFlow, AFloodIsCountedDroppedAndNotedOncePerInterval) {
  FlowRig rig({/*PerSecond=*/10, /*Burst=*/5, /*MaxLineBytes=*/16384, /*NoteEvery=*/1000ms});
  for (int i = 0; i < 1000; ++i) rig.flow->Add("py", "info", std::to_string(i));
  rig.runLoop();
  EXPECT_THAT(rig.texts(), ElementsAre("py info: 0", "py info: 1", "py info: 2", "py info: 3", "py info: 4",
                                       "py warn: " + ServerLogFlow::DroppedNote(995)));

  // Half a second on: five lines' worth of rate, and the next note waits for its time.
  rig.delivered.clear();
  // 0.5 s at 10 per second refills 5 tokens, so b0 to b4 pass and 95 lines are dropped. The first
  // of these sets the timer for the 500 ms left.
  rig.clock->Advance(500ms);
  for (int i = 0; i < 100; ++i) rig.flow->Add("py", "info", "b" + std::to_string(i));
  rig.runLoop();
  EXPECT_THAT(rig.texts(), ElementsAre("py info: b0", "py info: b1", "py info: b2", "py info: b3", "py info: b4"));
  // Nothing more is written; the count still comes, when its interval is over.
  rig.delivered.clear();
  // This makes 999 ms since the last note; the single millisecond after it reaches the interval,
  // which counts as due.
  rig.clock->Advance(499ms);
  rig.runLoop();
  EXPECT_TRUE(rig.delivered.empty());
  rig.clock->Advance(1ms);
  rig.runLoop();
  EXPECT_THAT(rig.texts(), ElementsAre("py warn: " + ServerLogFlow::DroppedNote(95)));

  // Another server has a rate of its own.
  rig.delivered.clear();
  rig.flow->Add("c", "info", "quiet one");
  rig.runLoop();
  EXPECT_THAT(rig.texts(), ElementsAre("c info: quiet one"));
}

TEST(ServerLogFlow, LongLinesAreCutAndALostLoopDropsTheRest) {
  FlowRig rig({100, 10, 8, 1000ms});
  rig.flow->Add("py", "info", "abcdefgh");
  // The limit of 8 bytes falls between the two bytes of é, so the cut moves back to 7 bytes before
  // the ellipsis is added.
  rig.flow->Add("py", "info", "abcdefg\xc3\xa9z");  // é would be cut in two
  rig.runLoop();
  EXPECT_THAT(rig.texts(), ElementsAre("py info: abcdefgh", "py info: abcdefg…"));

  int posts = 0;
  auto lost = ServerLogFlow::Make(
      rig.clock,
      [&](std::function<void()>) {
        ++posts;
        return false;
      },
      [](std::vector<FlowLine>) { FAIL() << "nothing can be delivered"; }, {});
  lost->Add("py", "info", "one");
  lost->Add("py", "info", "two");
  EXPECT_EQ(posts, 2) << "a failed post is tried again by the next line";
}

}  // namespace
}  // namespace zuv::app
