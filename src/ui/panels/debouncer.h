// A delayed call in which a newer request replaces the waiting one: only the last
// request of a burst runs, DelayMs after it was made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "asynctask/clock.h"

namespace zuv::ui {

class Debouncer {
 public:
  int64_t DelayMs = 0;  // 0 or less: every request runs at once
  // Runs after each delayed action, on the timer's thread like the action.
  std::function<void()> OnFinish;
  // Where the timers come from; the real clock (the shared timer thread) when null.
  std::shared_ptr<asynctask::Clock> Clock;

  Debouncer();
  // A timer still armed finds its request dropped and does nothing.
  ~Debouncer();
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  // Replaces the waiting request. Without a delay the action runs here, under the lock:
  // it must not call back into this debouncer.
  void Schedule(std::function<void()> action);
  // Drops the waiting request, if any.
  void Stop();

 private:
  struct State;
  std::shared_ptr<State> s_;
};

}  // namespace zuv::ui
