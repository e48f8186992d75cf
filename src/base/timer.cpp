#include "base/timer.h"
#include "base/timer_start.h"

#include <errno.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <vector>

namespace zuv::base {

bool TimerHandle::Stop() const {
  auto s = svc_.lock();
  return s && (*s)->Cancel(id_);
}

TimerService::TimerService() : self_(std::make_shared<TimerService*>(this)) {
  worker_ = std::thread([this] { Loop(); });
}

TimerService::~TimerService() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
    self_.reset();
  }
  cv_.notify_all();
  worker_.join();
}

// The first entry of due_ is always the time the worker sleeps until (or earlier, when
// it is about to run one). A timer due later than that needs no wake-up: a debounce that
// is stopped and armed again on every key costs no thread switch. A stopped timer leaves
// its entry only when it is that first one; any other goes at once, so the stopped
// timeouts and debounces of past keys do not wake the worker one by one as they fall due.
TimerHandle TimerService::AfterFunc(std::chrono::nanoseconds delay, std::function<void()> fn) {
  uint64_t id = 0;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = next_id_++;
    auto when = Clock::now() + delay;
    wake = due_.empty() || when < due_.begin()->first;
    due_.emplace(when, id);
    fns_.emplace(id, std::make_pair(when, std::move(fn)));
  }
  if (wake) cv_.notify_one();
  return TimerHandle(self_, id);
}

bool TimerService::Cancel(uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = fns_.find(id);
  if (it == fns_.end()) return false;
  const Clock::time_point when = it->second.first;
  fns_.erase(it);
  auto [lo, hi] = due_.equal_range(when);
  for (auto d = lo; d != hi; ++d)
    if (d->second == id) {
      if (d != due_.begin()) due_.erase(d);
      break;
    }
  // Stopped first entries pile up when ever earlier timers are armed and stopped: they
  // are swept once they outnumber the live ones.
  if (due_.size() > 2 * fns_.size() + 64) std::erase_if(due_, [this](const auto& d) { return !fns_.count(d.second); });
  return true;
}

void TimerService::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!quit_) {
    if (due_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = due_.begin();
    const Clock::time_point when = first->first;  // the node may go while we wait
    if (Clock::now() < when) {
      cv_.wait_until(lock, when);
      continue;
    }
    uint64_t id = first->second;
    due_.erase(first);
    auto it = fns_.find(id);
    if (it == fns_.end()) continue;  // stopped
    auto fn = std::move(it->second.second);
    fns_.erase(it);
    lock.unlock();
    RunCatching(fn);
    lock.lock();
  }
}

TimerService& DefaultTimers() {
  // Never destroyed: timers may be armed from static destructors of other objects.
  static TimerService* svc = new TimerService();
  return *svc;
}

Error TryDefaultTimers() {
  // A start that threw leaves the service unmade: the next use tries again.
  try {
    (void)DefaultTimers();
  } catch (const std::system_error& e) {
    return Errorf("cannot start a thread: {}", e.what());
  }
  return {};
}

Error RunCatching(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return Errorf("async task panic: {}", e.what());
  } catch (...) {
    return Error::New("async task panic: unknown exception");
  }
  return {};
}

WorkerGroup::~WorkerGroup() { Wait(); }

namespace {

// Joins the threads of groups that were destroyed from one of their own workers: such
// a worker cannot join itself, so it is joined here once it has returned.
class LateJoiner {
 public:
  void Add(std::thread t) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!worker_.joinable()) worker_ = std::thread([this] { Loop(); });
    queue_.push_back(std::move(t));
    cv_.notify_one();
  }
 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return !queue_.empty(); });
      std::thread t = std::move(queue_.front());
      queue_.erase(queue_.begin());
      lock.unlock();
      t.join();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::thread> queue_;
  std::thread worker_;
};

// Never destroyed: a worker may hand its thread over while the process exits, and a
// destroyed joiner would then drop a joinable thread (std::terminate).
LateJoiner& Joiner() {
  static LateJoiner* j = new LateJoiner;
  return *j;
}

}  // namespace

size_t UsableCPUs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(CPU_COUNT(&set), 1));
  return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

void ReserveThreadHeap(size_t bytes) {
  // Pieces below the allocator's threshold for a mapping of their own, so that they come
  // from the thread's heap; freed in order, they join its top and are handed back whole.
  constexpr size_t kPiece = 96 * 1024;
  constexpr size_t kMost = 32 << 20;
  if (bytes < kPiece) return;  // a few pages: growing them one by one costs less
  const size_t want = std::min(bytes, kMost);
  std::vector<void*> pieces;
  pieces.reserve(want / kPiece + 1);
  for (size_t got = 0; got < want; got += kPiece) {
    void* p = std::malloc(kPiece);
    if (!p) break;
    pieces.push_back(p);
  }
  for (void* p : pieces) std::free(p);
}

void LowerThreadPriority() {
  // On Linux a nice value belongs to the thread named by its id.
  const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (now == -1 && errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, tid, std::min(now + 10, 19));
}

namespace {

std::atomic<bool> failStartsSet{false};
std::mutex failStartsMu;
std::function<bool()> failStarts;

bool startFailsForTesting() {
  if (!failStartsSet.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(failStartsMu);
  return failStarts && failStarts();
}

}  // namespace

void FailThreadStartsForTesting(std::function<bool()> fail) {
  std::lock_guard<std::mutex> lock(failStartsMu);
  failStarts = std::move(fail);
  failStartsSet.store(static_cast<bool>(failStarts), std::memory_order_release);
}

void WorkerGroup::Go(std::function<void()> fn) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(mu_);
  Reap();
  if (startFailsForTesting()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  // The thread never touches the group after fn: fn may destroy it.
  workers_.push_back(Worker{std::thread([on_panic = OnPanic, fn = std::move(fn), done] {
                              Error err = RunCatching(fn);
                              if (err && on_panic) on_panic(err);
                              done->store(true);
                            }),
                            done});
}

Result<std::thread> TryStartThread(std::function<void()> fn) {
  try {
    if (startFailsForTesting())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(fn));
  } catch (const std::exception& e) {
    return Errorf("cannot start a thread: {}", e.what());
  }
}

Error TryGoWith(const std::function<void(std::function<void()>)>& go, std::function<void()> fn) {
  try {
    go(std::move(fn));
  } catch (const std::exception& e) {
    return Errorf("cannot start a thread: {}", e.what());
  }
  return {};
}

Error WorkerGroup::TryGo(std::function<void()> fn) {
  return TryGoWith([this](std::function<void()> f) { Go(std::move(f)); }, std::move(fn));
}

void WorkerGroup::GoOrRun(std::function<void()> fn) {
  auto shared = std::make_shared<std::function<void()>>(std::move(fn));
  if (TryGo([shared] { (*shared)(); })) (*shared)();
}

void WorkerGroup::Reap() {
  std::erase_if(workers_, [](Worker& w) {
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
}

void WorkerGroup::Wait() {
  std::vector<Worker> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    all.swap(workers_);
  }
  for (auto& w : all) {
    if (w.thread.get_id() == std::this_thread::get_id())
      Joiner().Add(std::move(w.thread));
    else
      w.thread.join();
  }
}

}  // namespace zuv::base
