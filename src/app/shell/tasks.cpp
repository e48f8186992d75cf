#include "app/shell/tasks.h"

#include <algorithm>
#include <any>
#include <chrono>

#include "app/lspsync/log_flow.h"
#include "app/shell/app.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/panels/search_widget.h"

namespace zuv::app {

asynctask::Post DeliveryFor(term::TcellScreen* screen) {
  if (!screen) return nullptr;
  // A weak handle on the queue, not the screen: a worker may post after the screen is
  // gone, and queued closures hold their task, which holds this function, so a strong
  // handle would be a cycle. A closed or vanished queue swallows the event; posting
  // never blocks (the overflow list takes what the ring cannot).
  std::weak_ptr<tui::EventQueue> weak = screen->SharedEvents();
  return [weak](std::function<void()> run) -> base::Error {
    if (auto queue = weak.lock()) (void)queue->Post(tui::InterruptEvent{std::any(TaskDelivery{std::move(run)})});
    return {};
  };
}

bool RunTaskDelivery(const std::any& payload) {
  const auto* d = std::any_cast<TaskDelivery>(&payload);
  if (!d) return false;
  if (d->run) d->run();
  return true;
}

void App::Init(term::TcellScreen* screen) {
  Screen = screen;
  initTaskDelivery(screen);
  outputFlow.reset();
  if (!screen) return;
  // A plugin or a worker that logs in a loop costs the loop a step per frame, not one
  // per line. The steps hold the flow weakly, so none runs once the App is gone.
  outputFlow = ServerLogFlow::Make(
      asynctask::RealClock(), [post = tasks.post](std::function<void()> fn) { return !post(std::move(fn)); },
      [this](std::vector<ServerLogFlow::Line> lines) {
        for (const auto& l : lines) LogOutput(l.Level, l.Server, l.Text);
      },
      {});
}

void App::initTaskDelivery(term::TcellScreen* screen) {
  tasks.post = nullptr;
  tasks.post = DeliveryFor(screen);
  for (auto& t : tasks.tasks) t.SetPost(tasks.post);
}

void App::registerTask(AppTask task) { tasks.tasks.push_back(std::move(task)); }

void App::releaseTask(const AppTask& task) {
  if (task.Close) task.Close();
  auto it = std::find_if(tasks.tasks.begin(), tasks.tasks.end(), [&](const AppTask& t) { return t.id == task.id; });
  if (it != tasks.tasks.end()) tasks.tasks.erase(it);
}

void App::CloseTasks() {
  // The search's worker is the program's; its rg must end before the workers are joined.
  if (Search) Search->cancelSearch();
  tasks.closed = true;
  for (auto& t : tasks.tasks) t.Close();
  tasks.tasks.clear();
}

}  // namespace zuv::app
