/*
 * Delays an action with a timer and drops it if a newer request or Stop comes first. Each delayed
 * request takes a new generation number, and its callback runs only if that number is still
 * current.
 */
#include "ui/panels/debouncer.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace zuv::ui {

// Shared with the armed timer's callback, so a callback outliving the debouncer only
// finds its generation stale.
struct Debouncer::State {
  std::mutex mu;
  std::shared_ptr<asynctask::Timer> timer;
  uint64_t gen = 0;
};

Debouncer::Debouncer() : s_(std::make_shared<State>()) {}

Debouncer::~Debouncer() { Stop(); }

void Debouncer::Schedule(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(s_->mu);
  if (s_->timer) s_->timer->Stop();
  if (DelayMs <= 0) {
    action();
    return;
  }
  const uint64_t g = ++s_->gen;
  auto clock = Clock ? Clock : asynctask::RealClock();
  std::weak_ptr<State> weak = s_;
  s_->timer = clock->AfterFunc(std::chrono::milliseconds(DelayMs),
                               [weak, g, action = std::move(action), finish = OnFinish] {
                                 auto s = weak.lock();
                                 if (!s) return;
                                 {
                                   std::lock_guard<std::mutex> lock(s->mu);
                                   // The lock is released before the action runs, so a delayed
                                   // action may call Schedule or Stop itself.
                                   if (s->gen != g) return;
                                 }
                                 action();
                                 if (finish) finish();
                               });
}

void Debouncer::Stop() {
  std::lock_guard<std::mutex> lock(s_->mu);
  if (s_->timer) s_->timer->Stop();
  // Stopping the timer cannot recall a callback that has already fired; the new generation makes
  // it return without acting. An action already past that check is not waited for.
  ++s_->gen;
}

}  // namespace zuv::ui
