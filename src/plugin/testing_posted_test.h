// Test helper: the work a plugin posts for the UI loop, run when the test pumps it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "plugin/plugin.h"

namespace zuv::plugin::testing {

struct PostedWork {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> posted;

  // Makes this the plugin's posting hook.
  void Attach(Plugin& p) {
    p.SetPostAsync([this](PluginAsyncResult r) {
      std::lock_guard lock(mu);
      posted.push_back(std::move(r.Callback));
      cv.notify_all();
    });
  }
  // Runs one posted step, waiting up to wait for it; false when none came.
  bool PumpOne(std::chrono::milliseconds wait) {
    return runOne(std::chrono::steady_clock::now() + wait);
  }
  // Runs posted work until done answers true; false when the time is up first.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (done()) return true;
      if (!runOne(end)) return false;
    }
  }

 private:
  bool runOne(std::chrono::steady_clock::time_point end) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mu);
      if (!cv.wait_until(lock, end, [&] { return !posted.empty(); })) return false;
      fn = std::move(posted.front());
      posted.pop_front();
    }
    if (fn) fn();
    return true;
  }
};

}  // namespace zuv::plugin::testing
