// The UI loop's table from the type of a posted record to its handler, and the
// lifecycle of requests other threads post for the loop to carry out.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "tui/event.h"

namespace zuv::app {

// What the loop does after a handler.
struct PayloadResult {
  bool draw = true;
  bool statusSync = false;  // synchronise the status bar before drawing
  // Key and mouse events the loop handles next as if typed (other kinds are skipped):
  // how requests from scripts and plugins act on the window.
  std::vector<tui::Event> input;
  // Runs after the frame is on the screen (a reply to the poster).
  std::function<void()> afterDraw;
};

using PayloadHandler = std::function<PayloadResult(const std::any& payload)>;

// Keyed by the record's type; registering a type again replaces its handler, so higher
// layers add the records they post without touching the loop.
class PayloadTable {
 public:
  void Register(std::type_index type, PayloadHandler handler) { handlers_[type] = std::move(handler); }
  template <class T>
  void Register(std::function<PayloadResult(const T&)> handler) {
    Register(typeid(T), [h = std::move(handler)](const std::any& p) { return h(*std::any_cast<T>(&p)); });
  }
  // Null for a type without a handler.
  const PayloadHandler* Find(std::type_index type) const {
    auto it = handlers_.find(type);
    return it == handlers_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::type_index, PayloadHandler> handlers_;
};

// Shared by a poster and the loop: state 0 waiting, 1 taken by the loop, 2 given up by
// the poster. Whoever changes it from 0 owns the request; the loop answers through a
// one slot queue and never waits on it.
class execRequestLifecycle {
 public:
  static constexpr uint32_t kWaiting = 0, kTaken = 1, kAbandoned = 2;

  // The loop takes the request; false when the poster gave up.
  bool Claim() { return cas(kTaken); }
  // The poster gives up; false when the loop already took it.
  bool Abandon() { return cas(kAbandoned); }
  uint32_t State() const { return state_.load(); }

  // Offers the answer without waiting; dropped when the slot is full.
  void Reply(base::Error err) {
    {
      std::lock_guard lock(mu_);
      if (slot_) return;
      slot_ = std::move(err);
    }
    cv_.notify_all();
  }
  // Takes the answer, waiting at most timeout (forever when none).
  std::optional<base::Error> Wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt) {
    std::unique_lock lock(mu_);
    auto ready = [&] { return slot_.has_value(); };
    if (timeout) {
      if (!cv_.wait_for(lock, *timeout, ready)) return std::nullopt;
    } else {
      cv_.wait(lock, ready);
    }
    auto out = std::move(slot_);
    slot_.reset();
    return out;
  }

 private:
  bool cas(uint32_t to) {
    uint32_t expected = kWaiting;
    return state_.compare_exchange_strong(expected, to);
  }
  std::atomic<uint32_t> state_{kWaiting};
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<base::Error> slot_;
};

}  // namespace zuv::app
