#include "app/exec/driver.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <filesystem>
#include <string>
#include <thread>

#include "app/exec/testing_exec_test.h"
#include "app/shell/app.h"
#include "base/timer.h"
#include "ui/panels/output_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

using testing::FakeLoop;
using testing::NoUI;

TEST(ExecRunner, AFinishedScriptStopsTheLoopAndLeavesItsOutcome) {
  for (const char* script : {"wait 0; quit", "wait 0; Click 1 2"}) {
    SCOPED_TRACE(script);
    FakeLoop l;
    l.Start();
    ExecRunner r(
        l.Loop(), std::make_shared<NoUI>(), [&l] { l.running = false; }, script, "");
    l.th.join();  // ends only through the runner's stop request
    r.Shutdown();
    auto o = r.TakeOutcome();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Result.Completed, std::string(script).ends_with("quit") ? 2 : 1);
    EXPECT_EQ(ExecFailureText(o), std::string(script).ends_with("quit")
                                      ? ""
                                      : "zuv: --exec failed after 1 action(s): command 2 \"Click 1 2\": "
                                        "unknown action \"Click\"\n");
    EXPECT_FALSE(r.TakeOutcome());
  }
}

// Without a thread for the script the run fails at once, as a failed script does,
// instead of leaving a window that nothing drives.
TEST(ExecRunner, AScriptThatCannotStartFailsTheRun) {
  FakeLoop l;
  bool stopped = false;
  base::FailThreadStartsForTesting([] { return true; });
  ExecRunner r(l.Loop(), std::make_shared<NoUI>(), [&] { stopped = true; }, "key a; quit", "");
  base::FailThreadStartsForTesting(nullptr);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(ExecFailureText(r.TakeOutcome()),
            "zuv: --exec failed after 0 action(s): cannot start the script: cannot start a thread: Resource "
            "temporarily unavailable\n");
}

TEST(ExecRunner, AStillRunningScriptLeavesNoOutcomeAndShutdownCancelsIt) {
  FakeLoop l;
  l.Start();
  ExecRunner r(l.Loop(), std::make_shared<NoUI>(), nullptr, "wait 600000; quit", "");
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(r.TakeOutcome());
  r.Shutdown();  // returns long before the wait would end
  EXPECT_TRUE(l.q->Len() == 0);
}

// Threads of this process under the batch policy, whose wake-ups preempt nothing.
int batchThreads() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    if (sched_getscheduler(std::stoi(e.path().filename().string())) == SCHED_BATCH) ++n;
  return n;
}

// Whether this machine lets a thread take the batch policy (a sandbox may refuse it; the
// runner then paces under the normal policy, as before).
bool batchPolicyAllowed() {
  int rc = -1;
  std::thread probe([&rc] {
    sched_param p{};
    rc = pthread_setschedparam(pthread_self(), SCHED_BATCH, &p);
  });
  probe.join();
  return rc == 0;
}

// The batch threads once the count is want, or after a second: a joined thread is still
// listed for a moment after its join returns.
int batchThreadsSettledAt(int want) {
  for (int i = 0; i < 500 && batchThreads() != want; ++i) std::this_thread::sleep_for(2ms);
  return batchThreads();
}

TEST(ExecRunner, ThePacingWorkerNeverPreemptsTheLoopItWakes) {
  if (!batchPolicyAllowed()) GTEST_SKIP() << "this machine refuses the batch scheduling policy";
  // The probe's thread and the runners of the tests before have left by now.
  const int before = batchThreadsSettledAt(0);
  FakeLoop l;
  l.Start();
  ExecRunner r(l.Loop(), std::make_shared<NoUI>(), nullptr, "wait 600000; quit", "");
  EXPECT_EQ(batchThreadsSettledAt(before + 1), before + 1);
  r.Shutdown();
  EXPECT_EQ(batchThreadsSettledAt(before), before);
}

struct PanelWindow {
  App app;
  std::shared_ptr<ui::OutputWidget> out = std::make_shared<ui::OutputWidget>();
  PanelWindow() {
    app.Root = std::make_shared<ui::Root>(nullptr);
    app.BottomPanel = std::make_shared<ui::BottomPanelWidget>();
    app.BottomPanel->AddPanel("problems", "Problems", nullptr);
    app.BottomPanel->AddPanel("output", "Output", out);
    app.ContentSplit = std::make_shared<ui::ContentSplitWidget>();
    app.ContentSplit->SetRect({0, 0, 80, 30});
  }
};

TEST(FocusBottomPanel, ShowsWithRepairedSizesAndFocuses) {
  struct Case {
    int64_t bottomH, rightW;
    int64_t wantH, wantW;
  };
  for (const Case& c :
       {Case{4, 29, 15, 60}, Case{27, 30, 15, 30}, Case{26, 100, 26, 100}, Case{5, 60, 5, 60}}) {
    PanelWindow w;
    w.app.ContentSplit->BottomH = c.bottomH;
    w.app.ContentSplit->RightW = c.rightW;
    ASSERT_TRUE(focusBottomPanel(w.app, "output"));
    EXPECT_TRUE(w.app.ContentSplit->ShowBottom);
    EXPECT_EQ(w.app.ContentSplit->BottomH, c.wantH) << c.bottomH;
    EXPECT_EQ(w.app.ContentSplit->RightW, c.wantW) << c.rightW;
    EXPECT_EQ(w.app.BottomPanel->ActivePanel, "output");
    EXPECT_EQ(w.app.Root->Focused, w.out);
  }
}

TEST(FocusBottomPanel, UnknownIdOrShownAreaChangesNoSizes) {
  PanelWindow w;
  EXPECT_FALSE(focusBottomPanel(w.app, "nope"));
  EXPECT_FALSE(w.app.ContentSplit->ShowBottom);
  w.app.ContentSplit->ShowBottom = true;
  w.app.ContentSplit->BottomH = 2;
  EXPECT_TRUE(focusBottomPanel(w.app, "problems"));
  EXPECT_EQ(w.app.ContentSplit->BottomH, 2);
  EXPECT_EQ(w.app.BottomPanel->ActivePanel, "problems");
  EXPECT_EQ(w.app.Root->Focused, nullptr);  // the tab has no widget
}

}  // namespace
}  // namespace zuv::app
