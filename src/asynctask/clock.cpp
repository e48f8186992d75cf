/*
 * Implements Clock with steady_clock for Now and base::DefaultTimers() for AfterFunc, wrapping
 * each handle it returns in a Timer so that callers can stop it.
 */
#include "asynctask/clock.h"

#include "base/timer.h"

namespace zuv::asynctask {

namespace {

class RealTimer : public Timer {
 public:
  explicit RealTimer(base::TimerHandle h) : h_(std::move(h)) {}
  bool Stop() override { return h_.Stop(); }

 private:
  base::TimerHandle h_;
};

class Real : public Clock {
 public:
  std::shared_ptr<Timer> AfterFunc(Duration d, std::function<void()> fn) override {
    return std::make_shared<RealTimer>(base::DefaultTimers().AfterFunc(d, std::move(fn)));
  }
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::shared_ptr<Clock> RealClock() {
  // Built on first call, then shared by all callers and threads.
  static const std::shared_ptr<Clock> c = std::make_shared<Real>();
  return c;
}

}  // namespace zuv::asynctask
