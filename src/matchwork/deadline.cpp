#include "matchwork/deadline.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/timer.h"

namespace zuv::matchwork {
namespace {

using Clock = std::chrono::steady_clock;

// Statics with trivial destructors only: the detached worker may outlive main.
std::atomic<fasttime> g_current{0};
std::atomic<fasttime> g_end{0};
std::atomic<int64_t> g_startNs{0};  // the steady clock at the start, set once under g_mu
// No worker could start: the tick is read from the system clock instead, or no search
// would ever reach its deadline.
std::atomic<bool> g_noWorker{false};
std::mutex g_mu;
bool g_started = false;  // guarded by g_mu
bool g_running = false;  // guarded by g_mu

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

fasttime TicksSinceStart() { return (nowNs() - g_startNs.load(std::memory_order_relaxed)) >> 20; }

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

fasttime currentTick() {
  if (g_noWorker.load(std::memory_order_relaxed)) [[unlikely]]
    return TicksSinceStart();
  return g_current.load(std::memory_order_relaxed);
}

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
    g_startNs.store(nowNs());
    g_started = true;
    g_current.store(0);
  }
  const fasttime want = AddTicks(end, kClockKeepAlive);
  if (g_end.load() < want) g_end.store(want);
  if (!g_running) {
    auto worker = base::TryStartThread(runClock);
    g_running = worker.ok();
    if (g_running) {
      g_current.store(TicksSinceStart());
      worker->detach();
    }
    // Until a later deadline starts one, searches read the system clock themselves.
    g_noWorker.store(!g_running);
  }
}

bool clockRunning() {
  std::lock_guard lock(g_mu);
  return g_running;
}

}  // namespace zuv::matchwork
