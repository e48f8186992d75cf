/*
 * Events go from posters to takers in arrival order, through the ring and, once it is full, the
 * overflow list. One mutex guards both; posters signal the wake word after releasing it, so a
 * woken taker need not wait for them.
 */
#include "tui/event_queue.h"

namespace zuv::tui {

// At least one slot, since positions are taken modulo the ring's size.
EventQueue::EventQueue(size_t capacity) : ring_(capacity ? capacity : 1) {}

bool EventQueue::Post(Event ev) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    // While the overflow list holds events the ring takes none: a later event would
    // overtake them, and keys typed ahead would change places.
    if (count_ < ring_.size() && overflow_.empty()) {
      // With 4 slots, head_ 3 and count_ 2, the event lands in slot (3 + 2) % 4 = 1.
      ring_[(head_ + count_) % ring_.size()] = std::move(ev);
      ++count_;
    } else {
      overflow_.push_back(std::move(ev));
    }
  }
  wake_.WakeOne();
  return true;
}

bool EventQueue::TryPost(Event ev) {
  {
    std::lock_guard lock(mu_);
    if (closed_ || count_ >= ring_.size() || !overflow_.empty()) return false;
    ring_[(head_ + count_) % ring_.size()] = std::move(ev);
    ++count_;
  }
  wake_.WakeOne();
  return true;
}

std::optional<Event> EventQueue::TakeLocked() {
  if (count_ > 0) {
    std::optional<Event> ev = std::move(ring_[head_]);
    // A moved-from optional still holds a value; the reset empties the slot.
    ring_[head_].reset();
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return ev;
  }
  if (!overflow_.empty()) {
    Event ev = std::move(overflow_.front());
    overflow_.pop_front();
    return ev;
  }
  return std::nullopt;
}

std::optional<Event> EventQueue::waitUntil(std::optional<std::chrono::steady_clock::time_point> until) {
  for (;;) {
    // Read before the check: a post after it moves the word and ends the sleep.
    const uint32_t seen = wake_.Seen();
    {
      std::lock_guard lock(mu_);
      if (closed_ || count_ > 0 || !overflow_.empty()) return TakeLocked();
    }
    // Checked after the queue, so a zero timeout still takes an event that is ready.
    if (until && std::chrono::steady_clock::now() >= *until) return std::nullopt;
    wake_.Wait(seen, until);
  }
}

std::optional<Event> EventQueue::Wait() { return waitUntil(std::nullopt); }

std::optional<Event> EventQueue::WaitFor(std::chrono::nanoseconds timeout) {
  return waitUntil(std::chrono::steady_clock::now() + timeout);
}

std::optional<Event> EventQueue::Poll() {
  std::lock_guard lock(mu_);
  return TakeLocked();
}

void EventQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  // Every sleeper has to wake and see closed_, as no later post will signal.
  wake_.WakeAll();
}

bool EventQueue::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t EventQueue::Len() const {
  std::lock_guard lock(mu_);
  return count_ + overflow_.size();
}

}  // namespace zuv::tui
