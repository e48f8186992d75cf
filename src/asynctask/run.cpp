#include "asynctask/task.h"

#include "base/timer.h"

namespace zuv::asynctask {

void RunOnWorker(std::function<void()> job) {
  // One group for the whole program, joined when it exits; never a detached thread.
  static base::WorkerGroup workers;
  workers.Go(std::move(job));
}

}  // namespace zuv::asynctask
