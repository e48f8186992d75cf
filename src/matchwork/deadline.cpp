#include "matchwork/deadline.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace zuv::matchwork {
namespace {

using Clock = std::chrono::steady_clock;

// Statics with trivial destructors only: the detached worker may outlive main.
std::atomic<fasttime> g_current{0};
std::atomic<fasttime> g_end{0};
std::mutex g_mu;
Clock::time_point g_start;  // guarded by g_mu
bool g_started = false;     // guarded by g_mu
bool g_running = false;     // guarded by g_mu

fasttime TicksSinceStart() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - g_start).count();
  return ns >> 20;
}

fasttime TimeoutTicks(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  ns = ns > INT64_MAX - kClockPeriodNs ? INT64_MAX : ns + kClockPeriodNs;
  return ns >> 20;
}

void runClock() {
  std::unique_lock lock(g_mu);
  while (g_end.load() >= g_current.load()) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::nanoseconds(kClockPeriodNs));
    lock.lock();
    g_current.store(TicksSinceStart());
  }
  g_running = false;
}

fasttime AddTicks(fasttime a, fasttime b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

}  // namespace

fasttime currentTick() { return g_current.load(std::memory_order_relaxed); }

fasttime makeDeadline(std::chrono::nanoseconds d) {
  const fasttime ticks = TimeoutTicks(d);
  fasttime end = AddTicks(g_current.load(), ticks);
  if (g_end.load() >= end) return end;
  {
    std::lock_guard lock(g_mu);
    if (!g_running && g_started) {
      g_current.store(TicksSinceStart());
      end = AddTicks(g_current.load(), ticks);
    }
  }
  extendClock(end);
  return end;
}

void extendClock(fasttime end) {
  std::lock_guard lock(g_mu);
  if (!g_started) {
    g_start = Clock::now();
    g_started = true;
    g_current.store(0);
  }
  const fasttime want = AddTicks(end, kClockKeepAlive);
  if (g_end.load() < want) g_end.store(want);
  if (!g_running) {
    g_running = true;
    try {
      std::thread(runClock).detach();
    } catch (const std::system_error&) {
      // No worker: the tick stays frozen until the next deadline retries.
      g_running = false;
    }
  }
}

bool clockRunning() {
  std::lock_guard lock(g_mu);
  return g_running;
}

}  // namespace zuv::matchwork
