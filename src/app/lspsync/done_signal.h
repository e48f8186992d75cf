// A one-shot done signal: shared by any number of waiters, closed exactly once by the
// job that owns it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/context.h"
#include "base/error.h"

namespace zuv::app {

class DoneSignal {
 public:
  // An open signal.
  static DoneSignal Make();
  // A signal already closed, shared: a job that ends before it starts costs nothing.
  static DoneSignal AlreadyClosed();
  // A signal that stands for nothing (no predecessor); waits return at once.
  DoneSignal() = default;

  explicit operator bool() const { return s_ != nullptr; }
  // Closes the signal; later calls do nothing.
  void Close() const;
  bool Closed() const;
  // Blocks until closed.
  void Wait() const;
  // Blocks until closed or ctx is done; ctx's error in the second case.
  base::Error Wait(const base::Context& ctx) const;

  friend bool operator==(const DoneSignal& a, const DoneSignal& b) { return a.s_ == b.s_; }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool closed = false;
  };
  std::shared_ptr<State> s_;
};

}  // namespace zuv::app
