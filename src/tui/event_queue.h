// The event queue: a fixed ring plus an unbounded overflow list, so posting never
// blocks and never fails while the queue is open.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "base/wake_word.h"
#include "tui/event.h"

namespace zuv::tui {

class EventQueue {
 public:
  explicit EventQueue(size_t capacity = 128);
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Places ev in the ring, or in the overflow list when the ring is full. False only
  // when the queue is closed (the event is dropped).
  bool Post(Event ev);
  // Places ev only when the ring has room; false when full or closed.
  bool TryPost(Event ev);

  // Waits for the next event: the ring first, then the overflow list. Nothing once the
  // queue is closed and empty.
  std::optional<Event> Wait();
  // As Wait, giving up after `timeout`.
  std::optional<Event> WaitFor(std::chrono::nanoseconds timeout);
  // The next event if one is ready.
  std::optional<Event> Poll();

  // Drops later posts and wakes waiters; events already queued can still be taken.
  void Close();
  bool Closed() const;
  size_t Capacity() const { return ring_.size(); }
  // Events in the ring and in the overflow list.
  size_t Len() const;
  // Kernel calls made to sleep and to wake a sleeper (tests).
  uint64_t KernelWaits() const { return wake_.KernelWaits(); }
  uint64_t KernelWakes() const { return wake_.KernelWakes(); }

 private:
  std::optional<Event> TakeLocked();
  // Takes the next event, or nothing when closed and empty or `until` passed.
  std::optional<Event> waitUntil(std::optional<std::chrono::steady_clock::time_point> until);

  mutable std::mutex mu_;
  // Waiters sleep on the word, never holding the lock: a condition variable takes its
  // mutex back marked contended after a blocking wait, so every event taken that way
  // cost one more kernel call for the unlock.
  base::WakeWord wake_;
  std::vector<std::optional<Event>> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
  std::deque<Event> overflow_;
  bool closed_ = false;
};

}  // namespace zuv::tui
