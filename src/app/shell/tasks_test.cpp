#include "app/shell/tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/app.h"
#include "term/tcell_screen.h"

namespace zuv::app {
namespace {

// Jobs run on the scheduling thread, so only the delivery decides when apply runs.
asynctask::TaskOptions Inline() {
  asynctask::TaskOptions o;
  o.Run = [](std::function<void()> job) { job(); };
  return o;
}

asynctask::Task<int>::Work Value(int v) {
  return [v](const base::Context&) -> base::Result<int> { return v; };
}

// Runs every queued task delivery, as the UI loop does; returns how many there were.
int Drain(term::TcellScreen& screen) {
  int n = 0;
  while (auto ev = screen.Events().Poll()) {
    if (auto* in = std::get_if<tui::InterruptEvent>(&*ev))
      if (RunTaskDelivery(in->data)) n++;
  }
  return n;
}

TEST(AppTasks, SynchronousBeforeInitThenDeliveredThroughTheQueue) {
  auto h = term::NewHeadlessScreen(40, 10);
  App app;
  auto t = NewTask<int>(app, Inline());
  std::vector<int> got;
  auto apply = [&](int v, base::Error err) {
    EXPECT_FALSE(err);
    got.push_back(v);
  };
  t->Schedule(Value(1), apply);
  EXPECT_EQ(got, std::vector<int>{1});  // inside Schedule

  app.Init(h.screen.get());
  EXPECT_EQ(app.Screen, h.screen.get());
  t->Schedule(Value(2), apply);
  EXPECT_EQ(got, std::vector<int>{1});  // waits in the queue
  EXPECT_EQ(Drain(*h.screen), 1);
  EXPECT_EQ(got, (std::vector<int>{1, 2}));

  // A task made after Init delivers the same way.
  auto later = NewTask<int>(app, Inline());
  later->Schedule(Value(3), apply);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(Drain(*h.screen), 1);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(AppTasks, WithoutAScreenEveryTaskStaysSynchronous) {
  App app;
  auto before = NewTask<int>(app, Inline());
  app.Init(nullptr);
  EXPECT_EQ(app.Screen, nullptr);
  auto after = NewTask<int>(app, Inline());
  int sum = 0;
  before->Schedule(Value(1), [&](int v, base::Error) { sum += v; });
  after->Schedule(Value(10), [&](int v, base::Error) { sum += v; });
  EXPECT_EQ(sum, 11);
}

TEST(AppTasks, ReleaseRemovesExactlyThatTask) {
  App app;
  auto a = NewTask<int>(app, Inline());
  auto b = NewTask<int>(app, Inline());
  auto c = NewTask<int>(app, Inline());
  ASSERT_EQ(app.tasks.tasks.size(), 3u);

  app.releaseTask(b);
  ASSERT_EQ(app.tasks.tasks.size(), 2u);
  EXPECT_EQ(app.tasks.tasks[0].id, a.get());
  EXPECT_EQ(app.tasks.tasks[1].id, c.get());
  int runs = 0;
  b->Schedule(Value(1), [&](int, base::Error) { runs++; });
  EXPECT_EQ(runs, 0);  // closed

  // Released twice, or never listed: closed, list unchanged.
  app.releaseTask(b);
  auto stray = std::make_shared<asynctask::Task<int>>(nullptr, Inline());
  app.releaseTask(stray);
  EXPECT_EQ(app.tasks.tasks.size(), 2u);
  stray->Schedule(Value(1), [&](int, base::Error) { runs++; });
  EXPECT_EQ(runs, 0);
  // The others still work.
  a->Schedule(Value(1), [&](int, base::Error) { runs++; });
  EXPECT_EQ(runs, 1);
}

TEST(AppTasks, AfterCloseTasksNothingApplies) {
  auto h = term::NewHeadlessScreen(40, 10);
  App app;
  app.Init(h.screen.get());
  auto t = NewTask<int>(app, Inline());
  int applied = 0;
  t->Schedule(Value(1), [&](int, base::Error) { applied++; });  // queued, not applied

  app.CloseTasks();
  EXPECT_TRUE(app.tasks.closed);
  EXPECT_TRUE(app.tasks.tasks.empty());
  EXPECT_EQ(Drain(*h.screen), 1);  // the delivery runs and finds its task closed
  EXPECT_EQ(applied, 0);

  auto late = NewTask<int>(app, Inline());
  EXPECT_TRUE(app.tasks.tasks.empty());
  bool worked = false;
  late->Schedule(
      [&](const base::Context&) -> base::Result<int> {
        worked = true;
        return 1;
      },
      [&](int, base::Error) { applied++; });
  EXPECT_FALSE(worked);
  EXPECT_EQ(Drain(*h.screen), 0);
  EXPECT_EQ(applied, 0);
}

TEST(AppTasks, DeliveryOutlivesTheScreen) {
  App app;
  std::shared_ptr<asynctask::Task<int>> t;
  {
    auto h = term::NewHeadlessScreen(40, 10);
    app.Init(h.screen.get());
    t = NewTask<int>(app, Inline());
  }
  int applied = 0;
  t->Schedule(Value(1), [&](int, base::Error) { applied++; });  // posts into nothing
  EXPECT_EQ(applied, 0);
}

}  // namespace
}  // namespace zuv::app
