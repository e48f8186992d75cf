// Events and disposables shared by every service of the emulator.
//
// A subscription is a disposable that removes exactly that listener. Listener entries
// are shared, so a listener may dispose itself, another listener or the emitter while
// it runs; a subscription that outlives its emitter is harmless. Dropping a disposable
// does not dispose it.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zuv::xterm {

class Disposable {
 public:
  virtual ~Disposable() = default;
  virtual void Dispose() = 0;
};
using DisposablePtr = std::shared_ptr<Disposable>;

// Calls its function on the first Dispose only.
class disposableFunc : public Disposable {
 public:
  explicit disposableFunc(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Dispose() override {
    auto fn = std::move(fn_);
    fn_ = nullptr;
    if (fn) fn();
  }

 private:
  std::function<void()> fn_;
};

DisposablePtr toDisposable(std::function<void()> fn);

// The shared do-nothing disposable.
DisposablePtr NoopDisposable();

// Disposes its members in list order.
class CombinedDisposable : public Disposable {
 public:
  CombinedDisposable() = default;
  explicit CombinedDisposable(std::vector<DisposablePtr> list) : list_(std::move(list)) {}
  void Add(DisposablePtr d) { list_.push_back(std::move(d)); }
  void Dispose() override {
    auto list = std::move(list_);
    list_.clear();
    for (auto& d : list)
      if (d) d->Dispose();
  }

 private:
  std::vector<DisposablePtr> list_;
};

// A slot for at most one disposable.
class MutableDisposable : public Disposable {
 public:
  DisposablePtr Value() const { return isDisposed_ ? nullptr : value_; }
  void SetValue(DisposablePtr v) {
    if (isDisposed_ || v == value_) return;
    auto old = std::move(value_);
    value_ = std::move(v);
    if (old) old->Dispose();
  }
  void Clear() {
    if (isDisposed_ || !value_) return;
    auto old = std::move(value_);
    value_ = nullptr;
    old->Dispose();
  }
  void Dispose() override {
    isDisposed_ = true;
    auto old = std::move(value_);
    value_ = nullptr;
    if (old) old->Dispose();
  }

 private:
  DisposablePtr value_;
  bool isDisposed_ = false;
};

template <typename... Args>
class EventEmitter {
 public:
  using Listener = std::function<void(Args...)>;

  EventEmitter() : state_(std::make_shared<State>()) {}
  EventEmitter(const EventEmitter&) = delete;
  EventEmitter& operator=(const EventEmitter&) = delete;

  // Subscribes a listener; the result removes exactly this subscription.
  DisposablePtr Event(Listener fn) {
    if (state_->disposed) return NoopDisposable();
    auto entry = std::make_shared<eventEntry>();
    entry->fn = std::move(fn);
    state_->listeners.push_back(entry);
    return std::make_shared<Subscription>(state_, std::move(entry));
  }

  void Fire(Args... args) {
    // The state is held so that a listener disposing or destroying the emitter is safe.
    std::shared_ptr<State> st = state_;
    if (st->disposed || st->listeners.empty()) return;
    if (st->listeners.size() == 1) {
      std::shared_ptr<eventEntry> e = st->listeners.front();
      if (!e->removed) e->fn(args...);
      return;
    }
    // The copy lives on the stack for the usual few listeners, so firing allocates nothing.
    size_t n = st->listeners.size();
    if (n <= kInlineListeners) {
      std::array<std::shared_ptr<eventEntry>, kInlineListeners> copy;
      std::copy(st->listeners.begin(), st->listeners.end(), copy.begin());
      for (size_t i = 0; i < n; ++i)
        if (!copy[i]->removed) copy[i]->fn(args...);
      return;
    }
    std::vector<std::shared_ptr<eventEntry>> copy = st->listeners;
    for (auto& e : copy)
      if (!e->removed) e->fn(args...);
  }

  void Dispose() {
    if (state_->disposed) return;
    state_->disposed = true;
    for (auto& e : state_->listeners) e->removed = true;
    state_->listeners.clear();
  }

  bool IsDisposed() const { return state_->disposed; }
  size_t ListenerCount() const { return state_->listeners.size(); }

 private:
  static constexpr size_t kInlineListeners = 8;
  struct eventEntry {
    Listener fn;
    bool removed = false;
  };
  struct State {
    std::vector<std::shared_ptr<eventEntry>> listeners;
    bool disposed = false;
  };
  class Subscription : public Disposable {
   public:
    Subscription(const std::shared_ptr<State>& st, std::shared_ptr<eventEntry> e)
        : state_(st), entry_(std::move(e)) {}
    void Dispose() override {
      if (!entry_) return;
      entry_->removed = true;
      if (auto st = state_.lock()) {
        auto& l = st->listeners;
        for (auto it = l.begin(); it != l.end(); ++it) {
          if (*it == entry_) {
            l.erase(it);
            break;
          }
        }
      }
      entry_.reset();
    }

   private:
    std::weak_ptr<State> state_;
    std::shared_ptr<eventEntry> entry_;
  };

  std::shared_ptr<State> state_;
};

}  // namespace zuv::xterm
