// A debounced background task: each request carries work (run on a worker with a
// context of its own) and apply (run through the delivery function, on the UI loop in
// the program). The newest request wins; results of superseded requests are dropped.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <utility>

#include "asynctask/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/timer.h"

namespace zuv::asynctask {

// Hands a closure to the thread it stands for. No error promises that the closure runs
// later, once; an error means it never runs.
using Post = std::function<base::Error(std::function<void()>)>;

// Starts each job on a new worker of the program's worker group.
void RunOnWorker(std::function<void()> job);

struct TaskOptions {
  Duration Delay{0};    // debounce; zero or less starts at once
  Duration MaxWait{0};  // cap on how long a burst postpones the start; zero or less: none
  std::shared_ptr<asynctask::Clock> Clock;  // nullptr: the real clock
  bool KeepRunning = false;  // a new request waits for the running one instead of cancelling it
  std::function<void(std::function<void()>)> Run;  // nullptr: RunOnWorker
};

template <class T>
class Task {
 public:
  using Work = std::function<base::Result<T>(const base::Context&)>;
  using Apply = std::function<void(T, base::Error)>;

  Task(Post post, TaskOptions options) : s_(std::make_shared<State>()) {
    if (!options.Clock) options.Clock = RealClock();
    if (!options.Run) options.Run = RunOnWorker;
    s_->opts = std::move(options);
    s_->post = std::move(post);
  }
  // Closes the task; a worker still running or a timer still armed keeps the shared
  // state alive and finds the task closed.
  ~Task() { Close(); }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  void Schedule(Work work, Apply apply) { State::Schedule(s_, nullptr, std::move(work), std::move(apply)); }

  // A request whose key equals the previous accepted request's key is dropped.
  template <std::equality_comparable K>
  void ScheduleKey(K key, Work work, Apply apply) {
    State::Schedule(s_, std::make_shared<KeyOf<K>>(std::move(key)), std::move(work), std::move(apply));
  }

  // Starts the waiting request now; a queued one starts as soon as the running one is applied.
  void Flush() {
    ReqPtr cur;
    {
      std::lock_guard<std::mutex> lock(s_->mu);
      if (s_->waiting) {
        cur = s_->current;
        cur->due.reset();
      }
      if (s_->next) s_->next->due.reset();
    }
    if (cur) State::Start(s_, cur);
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(s_->mu);
    s_->StopLocked();
    s_->key.reset();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(s_->mu);
    s_->closed = true;
    s_->StopLocked();
    s_->key.reset();
  }
  void Invalidate() {
    std::lock_guard<std::mutex> lock(s_->mu);
    s_->key.reset();
  }
  bool Pending() const {
    std::lock_guard<std::mutex> lock(s_->mu);
    return s_->current != nullptr;
  }
  void SetPost(Post post) {
    std::lock_guard<std::mutex> lock(s_->mu);
    s_->StopLocked();
    s_->key.reset();
    s_->post = std::move(post);
  }

 private:
  struct Key {
    virtual ~Key() = default;
    virtual bool Equals(const Key& o) const = 0;
  };
  template <class K>
  struct KeyOf : Key {
    explicit KeyOf(K k) : k(std::move(k)) {}
    bool Equals(const Key& o) const override {
      auto* other = dynamic_cast<const KeyOf<K>*>(&o);
      return other && typeid(o) == typeid(*this) && static_cast<bool>(other->k == k);
    }
    K k;
  };

  struct Request {
    base::Context ctx = base::Context::Background();
    base::CancelHandle cancel;
    Work work;
    Apply apply;
    std::optional<TimePoint> due;
  };
  using ReqPtr = std::shared_ptr<Request>;

  struct Outcome {
    T value{};
    base::Error err;
  };

  struct State {
    mutable std::mutex mu;
    TaskOptions opts;
    Post post;
    ReqPtr current, next;
    std::shared_ptr<Timer> timer;
    bool waiting = false;
    std::optional<TimePoint> deadline;
    std::shared_ptr<const Key> key;  // set while the last accepted request had a key
    bool closed = false;

    void StopLocked() {
      if (timer) timer->Stop();
      timer.reset();
      if (current) current->cancel();
      if (next) next->cancel();
      current.reset();
      next.reset();
      waiting = false;
      deadline.reset();
    }

    ReqPtr FinishLocked(const ReqPtr& req) {
      req->cancel();
      current = std::move(next);
      next.reset();
      waiting = current != nullptr;
      if (!current) deadline.reset();
      return current;
    }

    static void Schedule(const std::shared_ptr<State>& s, std::shared_ptr<const Key> key, Work work, Apply apply) {
      ReqPtr req;
      {
        std::lock_guard<std::mutex> lock(s->mu);
        if (s->closed) return;
        if (key && s->key && s->key->Equals(*key)) return;
        std::optional<TimePoint> remembered = s->deadline;
        // A request still waiting on its timer is taken over in place: the timer keeps
        // its time and, when it fires early, re-arms for what is left. A burst of
        // requests (one per key) then neither stops nor arms a timer each.
        if (s->current && s->waiting && s->timer && !s->next && s->post && s->opts.Delay > Duration::zero()) {
          ReqPtr& cur = s->current;
          cur->work = std::move(work);
          cur->apply = std::move(apply);
          s->key = std::move(key);
          cur->due = s->opts.Clock->Now() + s->opts.Delay;
          if (s->deadline && *cur->due > *s->deadline) cur->due = s->deadline;
          return;
        }
        req = std::make_shared<Request>();
        auto [ctx, cancel] = base::WithCancel(base::Context::Background());
        req->ctx = ctx;
        req->cancel = std::move(cancel);
        req->work = std::move(work);
        req->apply = std::move(apply);
        if (s->opts.KeepRunning && s->current && !s->waiting) {
          if (s->next) s->next->cancel();
          s->next = req;
        } else {
          s->StopLocked();
          s->current = req;
          s->waiting = true;
        }
        s->key = std::move(key);
        if (s->post && s->opts.Delay > Duration::zero()) {
          TimePoint now = s->opts.Clock->Now();
          req->due = now + s->opts.Delay;
          if (s->opts.MaxWait > Duration::zero()) {
            s->deadline = remembered ? *remembered : now + s->opts.MaxWait;
            if (*req->due > *s->deadline) req->due = s->deadline;
          }
        }
      }
      Arm(s, req);
    }

    static void Arm(const std::shared_ptr<State>& s, const ReqPtr& req) {
      if (!req) return;
      {
        std::lock_guard<std::mutex> lock(s->mu);
        if (s->current != req || !s->waiting || s->timer) return;
        Duration remaining = Duration::zero();
        if (req->due) remaining = *req->due - s->opts.Clock->Now();
        if (remaining > Duration::zero()) {
          s->timer = s->opts.Clock->AfterFunc(remaining, [s, req] { Start(s, req); });
          return;
        }
      }
      Start(s, req);
    }

    static void Start(const std::shared_ptr<State>& s, const ReqPtr& req) {
      Post post;
      std::function<void(std::function<void()>)> run;
      {
        std::lock_guard<std::mutex> lock(s->mu);
        if (s->current != req || !s->waiting) return;
        if (s->timer) s->timer->Stop();
        s->timer.reset();
        if (req->due) {
          const Duration left = *req->due - s->opts.Clock->Now();
          if (left > Duration::zero()) {
            s->timer = s->opts.Clock->AfterFunc(left, [s, req] { Start(s, req); });
            return;
          }
        }
        s->waiting = false;
        s->deadline.reset();
        post = s->post;
        run = s->opts.Run;
      }
      if (post) {
        run([s, req, post = std::move(post)] { Worker(s, req, post); });
        return;
      }
      if (req->ctx.Done()) return;
      auto out = Invoke(req);
      if (!IsCurrent(s, req)) return;
      ApplyResult(s, req, out);
    }

    static bool IsCurrent(const std::shared_ptr<State>& s, const ReqPtr& req) {
      std::lock_guard<std::mutex> lock(s->mu);
      return s->current == req;
    }

    static std::shared_ptr<Outcome> Invoke(const ReqPtr& req) {
      auto out = std::make_shared<Outcome>();
      std::optional<base::Result<T>> r;
      base::Error panic = base::RunCatching([&] { r.emplace(req->work(req->ctx)); });
      if (panic) {
        out->err = panic;
      } else if (!r->ok()) {
        out->err = r->error();
      } else {
        out->value = std::move(**r);
      }
      return out;
    }

    static void Worker(const std::shared_ptr<State>& s, const ReqPtr& req, const Post& post) {
      if (req->ctx.Done()) return;
      auto out = Invoke(req);
      if (!IsCurrent(s, req)) return;
      base::Error err = post([s, req, out] { ApplyResult(s, req, out); });
      if (!err) return;
      ReqPtr n;
      {
        std::lock_guard<std::mutex> lock(s->mu);
        if (s->current != req) return;
        n = s->FinishLocked(req);
        if (!n) s->key.reset();
      }
      Arm(s, n);
    }

    static void ApplyResult(const std::shared_ptr<State>& s, const ReqPtr& req, const std::shared_ptr<Outcome>& out) {
      ReqPtr n;
      {
        std::lock_guard<std::mutex> lock(s->mu);
        if (s->current != req) return;
        n = s->FinishLocked(req);
      }
      if (req->apply) req->apply(std::move(out->value), out->err);
      Arm(s, n);
    }
  };

  std::shared_ptr<State> s_;
};

}  // namespace zuv::asynctask
