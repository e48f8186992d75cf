#include "app/lspsync/done_signal.h"

namespace zuv::app {

DoneSignal DoneSignal::Make() {
  DoneSignal d;
  d.s_ = std::make_shared<State>();
  return d;
}

DoneSignal DoneSignal::AlreadyClosed() {
  // Never destroyed: a worker may still hold it while the program exits.
  static const auto* kClosed = new DoneSignal([] {
    DoneSignal d = Make();
    d.Close();
    return d;
  }());
  return *kClosed;
}

void DoneSignal::Close() const {
  if (!s_) return;
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    s_->closed = true;
  }
  s_->cv.notify_all();
}

bool DoneSignal::Closed() const {
  if (!s_) return true;
  std::lock_guard<std::mutex> lock(s_->mu);
  return s_->closed;
}

void DoneSignal::Wait() const {
  if (!s_) return;
  std::unique_lock<std::mutex> lock(s_->mu);
  s_->cv.wait(lock, [&] { return s_->closed; });
}

base::Error DoneSignal::Wait(const base::Context& ctx) const {
  if (!s_) return ctx.Err();
  // The context's callback may outlive this wait, so it holds the state, not us.
  std::weak_ptr<State> weak = s_;
  ctx.AfterDone([weak] {
    if (auto s = weak.lock()) {
      { std::lock_guard<std::mutex> lock(s->mu); }
      s->cv.notify_all();
    }
  });
  std::unique_lock<std::mutex> lock(s_->mu);
  s_->cv.wait(lock, [&] { return s_->closed || ctx.Done(); });
  if (s_->closed) return {};
  return ctx.Err();
}

}  // namespace zuv::app
