// Time for debounced tasks: the real clock runs actions on the shared timer thread;
// tests substitute a clock they advance by hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zuv::asynctask {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

class Timer {
 public:
  virtual ~Timer() = default;
  // True when the timer was still pending.
  virtual bool Stop() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Runs fn once, on a thread of its own, after d. Never runs fn before returning.
  virtual std::shared_ptr<Timer> AfterFunc(Duration d, std::function<void()> fn) = 0;
  virtual TimePoint Now() = 0;
};

// The monotonic clock with base::DefaultTimers() behind AfterFunc.
std::shared_ptr<Clock> RealClock();

}  // namespace zuv::asynctask
