#include "base/wake_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace zuv::base {

void WakeWord::Wait(uint32_t seen, std::optional<std::chrono::steady_clock::time_point> until) const {
  timespec at{};
  if (until) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until->time_since_epoch()).count();
    if (ns <= 0) return;
    at.tv_sec = static_cast<time_t>(ns / 1000000000);
    at.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  // Counted before the kernel compares the word: a waker that moves the word and then
  // finds no waiter is ordered before this count, so the kernel sees the moved word.
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  kernelWaits_.fetch_add(1, std::memory_order_relaxed);
  // steady_clock is CLOCK_MONOTONIC, the clock of an absolute FUTEX_WAIT_BITSET.
  (void)syscall(SYS_futex, const_cast<std::atomic<uint32_t>*>(&word_), FUTEX_WAIT_BITSET_PRIVATE, seen,
                until ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
  waiters_.fetch_sub(1, std::memory_order_seq_cst);
}

void WakeWord::wake(int32_t count) {
  word_.fetch_add(1, std::memory_order_seq_cst);
  if (waiters_.load(std::memory_order_seq_cst) == 0) return;
  kernelWakes_.fetch_add(1, std::memory_order_relaxed);
  (void)syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace zuv::base
