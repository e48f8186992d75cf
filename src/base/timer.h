// One-shot timers run on one shared worker thread, and an owner for worker threads
// that joins them at shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.h"

namespace zuv::base {

class TimerService;

// Stops its timer when Stop is called; copying shares the timer. Destruction does not
// stop it (timers are fire-and-forget unless stopped).
class TimerHandle {
 public:
  TimerHandle() = default;
  // True when the timer was stopped before it ran.
  bool Stop() const;

 private:
  friend class TimerService;
  TimerHandle(std::weak_ptr<TimerService*> svc, uint64_t id) : svc_(std::move(svc)), id_(id) {}
  std::weak_ptr<TimerService*> svc_;
  uint64_t id_ = 0;
};

class TimerService {
 public:
  TimerService();
  ~TimerService();  // drops pending timers and joins the worker
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Runs fn on the service's worker after `delay`. fn must not block for long.
  TimerHandle AfterFunc(std::chrono::nanoseconds delay, std::function<void()> fn);

 private:
  friend class TimerHandle;
  bool Cancel(uint64_t id);
  void Loop();

  using Clock = std::chrono::steady_clock;
  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, uint64_t> due_;
  std::map<uint64_t, std::pair<Clock::time_point, std::function<void()>>> fns_;
  uint64_t next_id_ = 1;
  bool quit_ = false;
  std::shared_ptr<TimerService*> self_;
  std::thread worker_;
};

// The process-wide timer service.
TimerService& DefaultTimers();

// Starts worker threads and joins them all when destroyed or on Wait. An exception
// escaping a worker becomes the error "async task panic: …" handed to OnPanic (as it
// was when the worker started). A worker may destroy its own group: its thread is then
// joined by a process-wide joiner once it returns.
class WorkerGroup {
 public:
  WorkerGroup() = default;
  ~WorkerGroup();
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;

  void Go(std::function<void()> fn);
  // Go for servers, which must outlive a full thread table: a thread the system cannot
  // start is this error ("cannot start a thread: …"), not an exception; fn is dropped.
  Error TryGo(std::function<void()> fn);
  // Go for work beside the caller's own, which it waits for anyway: without a thread to
  // spare, fn runs here before this returns (only slower), so no read is lost halfway.
  void GoOrRun(std::function<void()> fn);
  // Joins every worker started so far.
  void Wait();

  std::function<void(const Error&)> OnPanic;

 private:
  void Reap();
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::vector<Worker> workers_;
};

// go(fn) for a starter that throws when the system has no thread left (a WorkerGroup's Go
// behind a callback): that is the error "cannot start a thread: …", and fn is dropped.
Error TryGoWith(const std::function<void(std::function<void()>)>& go, std::function<void()> fn);

// A thread of its own, or the error "cannot start a thread: …" when the system has
// none left; the caller joins it.
Result<std::thread> TryStartThread(std::function<void()> fn);

// Tests: while `fail` returns true (it is asked on the starting thread), worker threads
// fail to start as when the system has none left. Null ends it.
void FailThreadStartsForTesting(std::function<bool()> fail);

// The processors this process may run on: its affinity, not the machine's count.
size_t UsableCPUs();

// Readies the calling thread's share of the allocator for about bytes of small
// allocations to come. A thread's heap grows a page at a time, each step a call that
// takes the address space's lock: threads making tens of thousands of rows side by side
// queued on it. What is reserved goes back at once; only its address range stays open.
void ReserveThreadHeap(size_t bytes);

// Lowers the calling thread's scheduling priority for the rest of its life: background
// work yields the processor to work the user waits for, and the programs it starts
// inherit the lower priority. For threads started for one job only.
void LowerThreadPriority();

// Runs fn, turning an escaping exception into "async task panic: <what>".
Error RunCatching(const std::function<void()>& fn);

}  // namespace zuv::base
