// A word threads wait on until another thread moves it: a futex with no mutex around the
// wait. A condition variable takes its mutex back marked contended after every wait that
// blocked, so the unlock that follows costs one more call into the kernel each time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace zuv::base {

class WakeWord {
 public:
  // Read before checking what is waited for, and handed to Wait.
  uint32_t Seen() const { return word_.load(std::memory_order_acquire); }
  // Blocks until the word moved from `seen` or `until` passed (never when nullopt); it
  // may also return early, so callers check again.
  void Wait(uint32_t seen, std::optional<std::chrono::steady_clock::time_point> until) const;
  // Moves the word and wakes every waiter; no kernel call when none waits.
  void WakeAll() { wake(INT32_MAX); }
  // Moves the word and wakes one waiter, for a queue where one taker per post is enough.
  void WakeOne() { wake(1); }
  // Kernel wake and wait calls made so far (tests).
  uint64_t KernelWakes() const { return kernelWakes_.load(std::memory_order_relaxed); }
  uint64_t KernelWaits() const { return kernelWaits_.load(std::memory_order_relaxed); }

 private:
  void wake(int32_t count);
  std::atomic<uint32_t> word_{0};
  mutable std::atomic<uint32_t> waiters_{0};
  std::atomic<uint64_t> kernelWakes_{0};
  mutable std::atomic<uint64_t> kernelWaits_{0};
};

}  // namespace zuv::base
