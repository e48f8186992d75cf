// A request one thread hands to the UI loop and waits on: a compare-and-swap on its
// state decides exactly once whether the loop carries it out or the waiter gave up,
// and one slot carries the outcome back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "base/wake_word.h"

namespace zuv::app {

template <class T>
class RequestLifecycle {
 public:
  static constexpr uint32_t kWaiting = 0;
  static constexpr uint32_t kTaken = 1;
  static constexpr uint32_t kAbandoned = 2;

  // The loop's claim: waiting → taken.
  bool Claim() { return cas(kWaiting, kTaken); }
  // The waiter's give-up after its time-out: waiting → abandoned.
  bool Abandon() { return cas(kWaiting, kAbandoned); }
  uint32_t State() const { return state_.load(); }

  // Puts the outcome into the one slot; never blocks. False when the slot is full.
  bool Reply(T value) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (done_) return false;
      done_ = std::move(value);
    }
    wake_.WakeAll();
    return true;
  }
  // The outcome, when one was put.
  std::optional<T> TryDone() {
    std::lock_guard<std::mutex> lock(mu_);
    return done_;
  }
  // Wakes the waiter so it looks at its other conditions again.
  void Notify() { wake_.WakeAll(); }
  // Kernel wake calls made by replies and notices (tests).
  uint64_t KernelWakes() const { return wake_.KernelWakes(); }
  // Waits until an outcome is put, `stop` gives true, or the time point passes (never
  // when nullopt). The outcome when there is one. The lock is never held while
  // blocked: the waiter sleeps on the wake word, read before the conditions.
  std::optional<T> WaitDone(std::optional<std::chrono::steady_clock::time_point> until,
                            const std::function<bool()>& stop) {
    for (;;) {
      const uint32_t seen = wake_.Seen();
      if (auto got = TryDone()) return got;
      if ((stop && stop()) || (until && std::chrono::steady_clock::now() >= *until)) return TryDone();
      wake_.Wait(seen, until);
    }
  }

 private:
  bool cas(uint32_t from, uint32_t to) { return state_.compare_exchange_strong(from, to); }
  std::atomic<uint32_t> state_{kWaiting};
  std::mutex mu_;
  base::WakeWord wake_;
  std::optional<T> done_;
};

}  // namespace zuv::app
