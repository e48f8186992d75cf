/*
 * Checks when an editor group computes fold ranges and when it drops a result. Drawing a frame
 * asks for folds; stale ranges first go through the delay task, others straight to the fold task,
 * whose apply sets the ranges in the document's fold state. The fixture runs the work in place but
 * queues the applies, so a test sets the order of events through frames, the clock and draining.
 */
#include <gtest/gtest.h>

#include "asynctask/manual_clock_testing.h"
#include "asynctask/task.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "widgets/surface.h"

namespace zuv::ui {
namespace {

using namespace std::chrono_literals;
using testing::AddTab;
using testing::NewGroup;

// A group whose fold tasks run their work at once and deliver applies into queues
// the test drains, standing for the UI loop.
struct Folding {
  std::shared_ptr<asynctask::testing::ManualClock> clock = std::make_shared<asynctask::testing::ManualClock>();
  std::vector<std::function<void()>> computed;  // applies of FoldTask
  std::vector<std::function<void()>> waited;    // applies of FoldDelay
  std::shared_ptr<EditorGroupWidget> g = NewGroup();

  // Both tasks post into queues reached through this, so a Folding must stay where it was
  // constructed. The 150ms pass only when a test advances the clock.
  Folding() {
    auto sync = [](std::function<void()> f) { f(); };
    g->FoldTask = std::make_shared<asynctask::Task<std::vector<fold::Range>>>(
        [this](std::function<void()> f) {
          computed.push_back(std::move(f));
          return base::Error();
        },
        asynctask::TaskOptions{.Clock = clock, .Run = sync});
    g->FoldDelay = std::make_shared<asynctask::Task<bool>>(
        [this](std::function<void()> f) {
          waited.push_back(std::move(f));
          return base::Error();
        },
        asynctask::TaskOptions{.Delay = 150ms, .Clock = clock, .Run = sync});
  }
  // The queue is emptied before the functions run, so an apply that posts again is kept for the
  // next drain instead of changing the list being walked.
  static void drain(std::vector<std::function<void()>>& q) {
    auto fs = std::move(q);
    q.clear();
    for (auto& f : fs) f();
  }
  void frame() {
    g->SetRect({0, 0, 40, 12});
    widgets::VirtualSurface s(40, 12);
    g->Render(s);
  }
};

std::string nested(int blocks) {
  std::string text;
  for (int i = 0; i < blocks; i++) text += "block\n  a\n  b\n";
  return text;
}

// An opened document: no ranges, a provider pending.
editorTab& addPending(EditorGroupWidget& g, const std::string& path, const std::string& text) {
  auto& t = AddTab(g, path, text);
  // Held weakly so that the provider does not keep the buffer alive; once the buffer is gone it
  // yields no ranges.
  std::weak_ptr<buffer::Buffer> weak = t.Buf;
  t.Folds->SetPending([weak] {
    auto b = weak.lock();
    return b ? fold::ComputeIndentRanges(b->Lines()) : std::vector<fold::Range>{};
  });
  return t;
}

TEST(EditorGroupFoldsTest, OpenedFileGetsItsFoldsWithoutWaiting) {
  Folding f;
  auto& t = addPending(*f.g, "a.txt", nested(2));
  f.frame();
  EXPECT_TRUE(t.Folds->Ranges().empty()) << "drawn at once, without folds";
  ASSERT_EQ(f.computed.size(), 1u) << "no delay for a fresh document";
  f.frame();
  EXPECT_EQ(f.computed.size(), 1u) << "one request per state";
  Folding::drain(f.computed);
  EXPECT_FALSE(t.Folds->Pending());
  EXPECT_EQ(t.Folds->Ranges(), (std::vector<fold::Range>{{0, 2}, {3, 5}}));
}

TEST(EditorGroupFoldsTest, TypingInALargeFileComputesOnceAfterThePause) {
  Folding f;
  auto& t = AddTab(*f.g, "big.txt", nested(20000));  // 60,000 lines
  t.Folds->SetRanges(fold::ComputeIndentRanges(t.Buf->Lines()));
  // Steps of 100ms stay below the wait of 150ms, so each edit restarts it. After the fifth, 100ms
  // have passed and the 50ms below complete it.
  for (int i = 0; i < 5; i++) {
    f.g->Editor->InsertLineBelow();  // each new line makes the ranges stale
    ASSERT_TRUE(t.Folds->Stale());
    f.frame();
    f.clock->Advance(100ms);
  }
  EXPECT_TRUE(f.waited.empty());
  EXPECT_TRUE(f.computed.empty());
  f.clock->Advance(50ms);
  ASSERT_EQ(f.waited.size(), 1u);
  Folding::drain(f.waited);
  ASSERT_EQ(f.computed.size(), 1u);
  Folding::drain(f.computed);
  EXPECT_FALSE(t.Folds->Pending());
  EXPECT_EQ(t.Folds->Ranges().size(), 20000u);
}

TEST(EditorGroupFoldsTest, WrappedPaneComputesNothing) {
  Folding f;
  f.g->WordWrap = true;
  auto& t = addPending(*f.g, "a.txt", nested(2));
  f.frame();
  f.frame();
  EXPECT_TRUE(f.computed.empty());
  EXPECT_TRUE(t.Folds->Pending());
  f.g->WordWrap = false;
  // Wrapping is set on the group, while scheduleFolds reads the pane's flag; syncing carries it
  // over.
  f.g->syncTabs();
  f.frame();
  ASSERT_EQ(f.computed.size(), 1u);
  Folding::drain(f.computed);
  EXPECT_FALSE(t.Folds->Ranges().empty());
}

TEST(EditorGroupFoldsTest, OutdatedResultIsDroppedAndRescheduled) {
  Folding f;
  auto& t = addPending(*f.g, "a.txt", nested(2));
  f.frame();
  ASSERT_EQ(f.computed.size(), 1u);
  // The user adds a line before the result arrives: a new generation.
  t.Buf->InsertLine(0, "  top");
  // This provider gives no ranges, so those expected at the end can only come from the fold task
  // reading the buffer. The added line moves {0, 2} to {1, 3}.
  t.Folds->SetPending([] { return std::vector<fold::Range>{}; });
  Folding::drain(f.computed);
  EXPECT_TRUE(t.Folds->Pending()) << "the old result is dropped";
  EXPECT_TRUE(t.Folds->Ranges().empty());
  f.frame();
  ASSERT_EQ(f.computed.size(), 1u);
  Folding::drain(f.computed);
  EXPECT_FALSE(t.Folds->Pending());
  EXPECT_EQ(t.Folds->Ranges(), (std::vector<fold::Range>{{1, 3}, {4, 6}}));
}

TEST(EditorGroupFoldsTest, CancelledWaitIsScheduledAgain) {
  Folding f;
  auto& t = addPending(*f.g, "a.txt", nested(2));
  t.Folds->MarkStale([] { return std::vector<fold::Range>{}; });
  f.frame();
  f.g->FoldDelay->Stop();  // the wait never ends
  f.clock->Advance(1s);
  EXPECT_TRUE(f.waited.empty());
  // The record still names this buffer and generation; only because neither task is pending does
  // the frame schedule the same state again.
  f.frame();
  f.clock->Advance(150ms);
  ASSERT_EQ(f.waited.size(), 1u);
  Folding::drain(f.waited);
  Folding::drain(f.computed);
  EXPECT_FALSE(t.Folds->Pending());
  EXPECT_FALSE(t.Folds->Ranges().empty());
}

// Without a FoldTask, scheduleFolds calls Resolve within the frame, so here the ranges come from
// the provider set by addPending.
TEST(EditorGroupFoldsTest, WithoutTasksFoldsResolveOnTheNextFrame) {
  auto g = NewGroup();
  auto& t = addPending(*g, "a.txt", nested(1));
  g->SetRect({0, 0, 40, 12});
  widgets::VirtualSurface s(40, 12);
  g->Render(s);
  EXPECT_FALSE(t.Folds->Pending());
  EXPECT_EQ(t.Folds->Ranges(), (std::vector<fold::Range>{{0, 2}}));
}

}  // namespace
}  // namespace zuv::ui
