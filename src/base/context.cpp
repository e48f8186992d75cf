/*
 * Implements cancellation as a tree of shared states. A state leaves 0 once, through Cancel, which
 * wakes waiters, stops the timer, cancels the children and then runs the callbacks on the calling
 * thread. Explicit cancels, the deadline timer and any Done or Wait that notices a passed deadline
 * all go through it. Registration of children and callbacks checks the reason under the same mutex
 * that Cancel takes to collect them, so none is missed.
 */
#include "base/context.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "base/timer.h"
#include "base/wake_word.h"

namespace zuv::base {

struct Context::State : std::enable_shared_from_this<Context::State> {
  // 0 live, 1 cancelled, 2 deadline exceeded.
  std::atomic<int> reason{0};
  std::optional<Clock::time_point> deadline;
  std::mutex mu;  // children and callbacks
  // Waiters sleep on the word without the lock: a condition variable's wait takes its
  // mutex back marked contended, and the unlock after every blocking wait (each paced
  // sleep of a script) was one more kernel call.
  WakeWord wake;
  std::vector<std::weak_ptr<State>> children;
  std::vector<std::function<void()>> after;
  // Children own their parent, while a parent holds them weakly, so no ownership cycle forms.
  std::shared_ptr<State> parent;
  bool cancellable = true;
  TimerHandle timer;

  void Cancel(int why) {
    int expected = 0;
    // Only the first caller passes, so a later deadline cannot replace an explicit cancel and
    // callbacks run once.
    if (!reason.compare_exchange_strong(expected, why)) return;
    std::vector<std::weak_ptr<State>> kids;
    std::vector<std::function<void()>> fns;
    {
      std::lock_guard<std::mutex> lock(mu);
      // The lists are emptied under the lock but used after it is released, so a callback may call
      // AfterDone on this same context without deadlocking.
      kids.swap(children);
      fns.swap(after);
    }
    wake.WakeAll();
    timer.Stop();
    for (auto& w : kids)
      if (auto k = w.lock()) k->Cancel(why);
    for (auto& f : fns) f();
  }
};

Context Context::Background() {
  static const std::shared_ptr<State> bg = [] {
    auto s = std::make_shared<State>();
    // Children of the background state are not registered with it, so its list does not grow for
    // the life of the process.
    s->cancellable = false;
    return s;
  }();
  return Context(bg);
}

bool Context::Done() const {
  if (!s_) return false;
  if (s_->reason.load(std::memory_order_acquire) != 0) return true;
  // The clock is checked here too, so the answer does not depend on the timer having fired.
  if (s_->deadline && Clock::now() >= *s_->deadline) {
    s_->Cancel(2);
    return true;
  }
  return false;
}

Error Context::Err() const {
  if (!Done()) return {};
  return s_->reason.load() == 2 ? ErrDeadlineExceeded() : ErrCanceled();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  return s_ ? s_->deadline : std::nullopt;
}

bool Context::Wait(std::chrono::nanoseconds timeout) const {
  if (!s_) return false;
  const auto until = Clock::now() + timeout;
  auto limit = until;
  // With a 10s timeout and a deadline 20ms away, the sleep ends at 20ms and the loop then cancels
  // and returns true.
  if (s_->deadline && *s_->deadline < limit) limit = *s_->deadline;
  for (;;) {
    // Read before the check: a cancel after it moves the word and ends the sleep.
    const uint32_t seen = s_->wake.Seen();
    if (s_->reason.load() != 0) return true;
    const auto now = Clock::now();
    if (s_->deadline && now >= *s_->deadline) {
      s_->Cancel(2);
      return true;
    }
    if (now >= until) return false;
    s_->wake.Wait(seen, limit);
  }
}

uint64_t Context::KernelWaits() const { return s_ ? s_->wake.KernelWaits() : 0; }

void Context::Wait() const {
  while (!Wait(std::chrono::hours(24))) {
  }
}

void Context::AfterDone(std::function<void()> fn) const {
  if (!s_) return;
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (s_->reason.load() == 0) {
      s_->after.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

std::pair<Context, CancelHandle> WithCancel(const Context& parent) {
  auto st = std::make_shared<Context::State>();
  if (parent.s_) st->deadline = parent.s_->deadline;
  st->parent = parent.s_;
  if (parent.s_ && parent.s_->cancellable) {
    std::unique_lock<std::mutex> lock(parent.s_->mu);
    if (parent.s_->reason.load() == 0) {
      auto& kids = parent.s_->children;
      // Expired children are swept only at sizes 16, 32, 64 and so on, which keeps the average
      // cost of adding one low.
      if (kids.size() >= 16 && (kids.size() & (kids.size() - 1)) == 0)
        std::erase_if(kids, [](const std::weak_ptr<Context::State>& w) { return w.expired(); });
      kids.push_back(st);
    } else {
      int why = parent.s_->reason.load();
      lock.unlock();
      st->Cancel(why);
    }
  }
  return {Context(st), CancelHandle(st)};
}

std::pair<Context, CancelHandle> WithDeadline(const Context& parent, Context::Clock::time_point deadline) {
  auto [ctx, cancel] = WithCancel(parent);
  auto& st = ctx.s_;
  // A child can only shorten the inherited deadline: asking for 5s under a parent with 2s left
  // keeps the 2s.
  if (!st->deadline || deadline < *st->deadline) st->deadline = deadline;
  if (st->reason.load() == 0) {
    // A weak pointer keeps the pending timer from holding the state alive until the deadline.
    std::weak_ptr<Context::State> w = st;
    auto delay = *st->deadline - Context::Clock::now();
    st->timer = DefaultTimers().AfterFunc(std::chrono::duration_cast<std::chrono::nanoseconds>(delay), [w] {
      if (auto s = w.lock()) s->Cancel(2);
    });
  }
  return {std::move(ctx), std::move(cancel)};
}

std::pair<Context, CancelHandle> WithTimeout(const Context& parent, std::chrono::nanoseconds timeout) {
  return WithDeadline(parent, Context::Clock::now() + timeout);
}

CancelHandle& CancelHandle::operator=(CancelHandle&& o) noexcept {
  // Without this check a self-move would cancel the handle's own context.
  if (this != &o) {
    (*this)();
    s_ = std::move(o.s_);
  }
  return *this;
}

CancelHandle::~CancelHandle() { (*this)(); }

void CancelHandle::operator()() const {
  if (s_) s_->Cancel(1);
}

}  // namespace zuv::base
