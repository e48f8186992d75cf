// Cancellation contexts: cancelled explicitly or by a deadline, children cancelled with
// their parent. Copies share state. Done() is cheap enough for inner loops.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace zuv::base {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Never cancelled.
  static Context Background();

  // True once cancelled or past the deadline.
  bool Done() const;
  // ErrCanceled, ErrDeadlineExceeded, or empty while live.
  Error Err() const;
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until done; false when `timeout` passed first.
  bool Wait(std::chrono::nanoseconds timeout) const;
  void Wait() const;
  // Kernel calls made by waits on this context so far (tests).
  uint64_t KernelWaits() const;

  // Runs fn once the context is done (at once when it already is), on the thread that
  // cancels it. A deadline fires the callback from the timer service.
  void AfterDone(std::function<void()> fn) const;

 private:
  struct State;
  friend class CancelHandle;
  friend std::pair<Context, class CancelHandle> WithCancel(const Context&);
  friend std::pair<Context, class CancelHandle> WithDeadline(const Context&, Clock::time_point);
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// Cancels its context when called or destroyed (RAII; move-only).
class CancelHandle {
 public:
  CancelHandle() = default;
  CancelHandle(CancelHandle&&) noexcept = default;
  CancelHandle& operator=(CancelHandle&& o) noexcept;
  ~CancelHandle();
  void operator()() const;
  void Cancel() const { (*this)(); }
  // Stop owning: the context is no longer cancelled on destruction.
  void Release() { s_.reset(); }

 private:
  friend std::pair<Context, CancelHandle> WithCancel(const Context&);
  friend std::pair<Context, CancelHandle> WithDeadline(const Context&, Context::Clock::time_point);
  explicit CancelHandle(std::shared_ptr<Context::State> s) : s_(std::move(s)) {}
  std::shared_ptr<Context::State> s_;
};

std::pair<Context, CancelHandle> WithCancel(const Context& parent);
std::pair<Context, CancelHandle> WithDeadline(const Context& parent, Context::Clock::time_point deadline);
std::pair<Context, CancelHandle> WithTimeout(const Context& parent, std::chrono::nanoseconds timeout);

}  // namespace zuv::base
