// For tests: a clock moved by hand. Due actions run, in time order, on the thread
// that calls Advance; a timer outliving its clock stops as a no-op.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "asynctask/clock.h"

namespace zuv::asynctask::testing {

class ManualClock : public Clock {
 public:
  struct ManualTimer : Timer {
    std::weak_ptr<ManualClock*> clock;
    uint64_t id = 0;
    bool Stop() override {
      auto c = clock.lock();
      return c && (*c)->Cancel(id);
    }
  };

  std::shared_ptr<Timer> AfterFunc(Duration d, std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto t = std::make_shared<ManualTimer>();
    t->clock = self_;
    t->id = ++next_;
    due_.emplace(t->id, Entry{now_ + d, std::move(fn)});
    return t;
  }
  TimePoint Now() override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }
  // Moves time on, running what falls due in order.
  void Advance(Duration d) {
    TimePoint target;
    {
      std::lock_guard<std::mutex> lock(mu_);
      target = now_ + d;
    }
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> lock(mu_);
        auto best = due_.end();
        for (auto it = due_.begin(); it != due_.end(); ++it)
          if (it->second.at <= target && (best == due_.end() || it->second.at < best->second.at)) best = it;
        if (best == due_.end()) {
          now_ = target;
          return;
        }
        now_ = best->second.at;
        fn = std::move(best->second.fn);
        due_.erase(best);
      }
      fn();
    }
  }
  bool Cancel(uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    return due_.erase(id) > 0;
  }
  size_t Armed() {
    std::lock_guard<std::mutex> lock(mu_);
    return due_.size();
  }
  // Whether a timer is due exactly d from now: a test waits for the one it means
  // to move past, since a worker may arm it after the test's step begins.
  bool ArmedIn(Duration d) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [id, e] : due_)
      if (e.at == now_ + d) return true;
    return false;
  }
  Duration Elapsed() { return Now() - TimePoint(); }

 private:
  struct Entry {
    TimePoint at;
    std::function<void()> fn;
  };
  std::mutex mu_;
  TimePoint now_{};
  uint64_t next_ = 0;
  std::map<uint64_t, Entry> due_;
  std::shared_ptr<ManualClock*> self_ = std::make_shared<ManualClock*>(this);
};

}  // namespace zuv::asynctask::testing
