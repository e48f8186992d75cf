// Ownership of the application's background tasks: one delivery function that carries
// every result to the UI loop as an interrupt event, closing them all when the loop
// ends, and releasing the task of a finished dialog, tab or job.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asynctask/task.h"

namespace zuv::term {
class TcellScreen;
}

namespace zuv::app {

// The payload of the interrupt event that carries one result: the UI loop calls `run`
// once.
struct TaskDelivery {
  std::function<void()> run;
};

// What the owner needs of a task whatever its result type. `id` is the task object; the
// entry keeps it alive, so the address cannot be reused while it is listed.
struct AppTask {
  const void* id = nullptr;
  std::function<void()> Close;
  std::function<void(asynctask::Post)> SetPost;

  template <class T>
  static AppTask Of(const std::shared_ptr<asynctask::Task<T>>& t) {
    return AppTask{t.get(), [t] { t->Close(); }, [t](asynctask::Post p) { t->SetPost(std::move(p)); }};
  }
};

// Touched on the UI loop only, hence no lock.
struct TaskOwner {
  asynctask::Post post;  // empty until delivery is set up, and for good without a screen
  // What a task gets unless its options name its own: tests set a clock moved by hand
  // and a runner; null means the real clock and a worker per job.
  std::shared_ptr<asynctask::Clock> clock;
  std::function<void(std::function<void()>)> run;
  std::vector<AppTask> tasks;
  bool closed = false;
};

// The delivery function for a screen: wraps each closure in a TaskDelivery inside an
// interrupt event and posts it without blocking. Touches no application state.
asynctask::Post DeliveryFor(term::TcellScreen* screen);

// Runs the payload when the event carries a task delivery; false otherwise.
bool RunTaskDelivery(const std::any& payload);

}  // namespace zuv::app
