// The application object: the state of one running window and the operations on it.
// Later pieces add their fields here as their types come into being.
#pragma once

#include <memory>

#include "app/shell/tasks.h"
#include "asynctask/task.h"

namespace zuv::term {
class TcellScreen;
}

namespace zuv::app {

class App {
 public:
  // Everything below is touched on the UI loop only, unless a comment says otherwise.

  // The screen; nullptr when the application runs without a terminal. Not owned.
  term::TcellScreen* Screen = nullptr;
  TaskOwner tasks;

  // Stores the screen and sets up task delivery before anything else starts. Without a
  // screen every task stays synchronous.
  void Init(term::TcellScreen* screen);

  // Hands the delivery function for `screen` (none when nullptr) to every owned task.
  void initTaskDelivery(term::TcellScreen* screen);
  // Closes the task and takes it off the owner list; an unlisted task is only closed.
  void releaseTask(const AppTask& task);
  template <class T>
  void releaseTask(const std::shared_ptr<asynctask::Task<T>>& task) {
    if (task) releaseTask(AppTask::Of(task));
  }
  // Shutdown: every owned task is closed and tasks created later are closed at once.
  void CloseTasks();

 private:
  void registerTask(AppTask task);
  template <class T>
  friend std::shared_ptr<asynctask::Task<T>> NewTask(App& app, asynctask::TaskOptions options);
};

// The only way the application creates a background task: wired to the application's
// delivery and closed with it. Absent clock and runner mean the real clock and one new
// worker per job.
template <class T>
std::shared_ptr<asynctask::Task<T>> NewTask(App& app, asynctask::TaskOptions options) {
  auto t = std::make_shared<asynctask::Task<T>>(app.tasks.post, std::move(options));
  if (app.tasks.closed) {
    t->Close();
    return t;
  }
  app.registerTask(AppTask::Of(t));
  return t;
}

}  // namespace zuv::app
