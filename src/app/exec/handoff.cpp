/*
 * Hands work from a calling thread to the event loop and brings the loop's answer back. The caller
 * wraps an input event or a function in a request, posts it as an interrupt event and blocks on
 * the request's shared lifecycle. On the loop side the request is claimed, turned into a payload
 * result and applied through hooks, and the reply goes out as the last step. Claiming and
 * abandoning compete on that lifecycle, so a request the caller gave up on in time is skipped by
 * the loop.
 */
#include "app/exec/handoff.h"

#include <variant>

#include "app/exec/exec_error.h"
#include "base/text.h"
#include "i18n/i18n.h"

namespace zuv::app {

namespace {

// A child of ctx whose end wakes the request's waiter; the child is cancelled when the
// wait is over, so nothing stays registered on a long-lived context.
std::pair<base::Context, base::CancelHandle> wakeOnDone(const base::Context& ctx,
                                                        const std::shared_ptr<ExecRequestLifecycle>& lc) {
  auto [c, cancel] = base::WithCancel(ctx);
  // Held weakly so that the callback registered on the context does not keep a finished request
  // alive.
  std::weak_ptr<ExecRequestLifecycle> w = lc;
  c.AfterDone([w] {
    if (auto l = w.lock()) l->Notify();
  });
  return {std::move(c), std::move(cancel)};
}

bool post(const ExecLoop& loop, std::any payload) {
  return loop.Events && loop.Events->Post(tui::InterruptEvent{std::move(payload)});
}

}  // namespace

ExecWaiter::ExecWaiter(const base::Context& ctx, std::pair<base::Context, base::CancelHandle> watch)
    : ctx_(ctx), watch_(std::move(watch.first)), stopWatch_(std::move(watch.second)) {
  // The callback may fire after this waiter is gone, so it holds the slot weakly and then does
  // nothing. Registered once here, it serves successive Await calls by looking up whichever
  // request is in the slot.
  std::weak_ptr<Slot> w = slot_;
  watch_.AfterDone([w] {
    auto s = w.lock();
    if (!s) return;
    std::shared_ptr<ExecRequestLifecycle> lc;
    {
      std::lock_guard<std::mutex> lock(s->mu);
      lc = s->waiting;
    }
    // Notify runs on a copy taken under the lock, so the slot's mutex is not held during the call.
    if (lc) lc->Notify();
  });
}

base::Error ExecWaiter::Await(const std::shared_ptr<ExecRequestLifecycle>& lc, std::chrono::nanoseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  {
    std::lock_guard<std::mutex> lock(slot_->mu);
    // The slot holds one request, so calls to Await on the same waiter must not overlap.
    slot_->waiting = lc;
  }
  // The request's wake word is read before the watch's end is checked, and the watch's
  // end moves it: an end after the check ends the wait.
  const base::Context& c = watch_;
  auto got = lc->WaitDone(until, [&c] { return c.Done(); });
  {
    std::lock_guard<std::mutex> lock(slot_->mu);
    slot_->waiting.reset();
  }
  if (got) return *got;
  // Abandon succeeds only while the loop has not claimed the request. With a 5 s timeout, a
  // request still unclaimed at 5 s fails here, while one claimed at 4.9 s that needs 3 s more is
  // waited for until about 7.9 s. A finished context is reported in preference to the timeout.
  if (lc->Abandon()) {
    if (ctx_.Done()) return ctx_.Err();
    return timeoutExec("event loop did not acknowledge action within {}", base::FormatDuration(timeout));
  }
  // Taken by the loop: its reply follows the step whatever the step costs.
  return *lc->WaitDone(std::nullopt, nullptr);
}

base::Error awaitExecRequest(const std::shared_ptr<ExecRequestLifecycle>& lc, std::chrono::nanoseconds timeout,
                             const base::Context& ctx) {
  ExecWaiter w(ctx);
  return w.Await(lc, timeout);
}

base::Error postExecInputTimeout(const ExecLoop& loop, tui::Event ev, std::chrono::nanoseconds timeout,
                                 ExecWaiter& waiter) {
  auto lc = std::make_shared<ExecRequestLifecycle>();
  // The payload and the waiter share the lifecycle. If the post fails nobody will reply, so return
  // at once instead of waiting out the timeout.
  if (!post(loop, ExecInputRequest{std::move(ev), lc}))
    return failedExec("failed to post input event: {}", "event queue closed");
  return waiter.Await(lc, timeout);
}

base::Error postExecInputTimeout(const ExecLoop& loop, tui::Event ev, std::chrono::nanoseconds timeout) {
  ExecWaiter w(loop.Ctx);
  return postExecInputTimeout(loop, std::move(ev), timeout, w);
}

base::Error runExecMainTimeout(const ExecLoop& loop, std::function<base::Error()> fn,
                               std::chrono::nanoseconds timeout, ExecWaiter& waiter) {
  auto lc = std::make_shared<ExecRequestLifecycle>();
  if (!post(loop, ExecMainRequest{std::move(fn), lc}))
    return failedExec("failed to post main-thread action: {}", "event queue closed");
  return waiter.Await(lc, timeout);
}

base::Error runExecMainTimeout(const ExecLoop& loop, std::function<base::Error()> fn,
                               std::chrono::nanoseconds timeout) {
  ExecWaiter w(loop.Ctx);
  return runExecMainTimeout(loop, std::move(fn), timeout, w);
}

base::Error StopExecLoop(const ExecLoop& loop, std::function<void()> stop) {
  if (loop.LoopDone.Done()) return {};
  auto lc = std::make_shared<ExecRequestLifecycle>();
  auto run = [stop = std::move(stop)]() -> base::Error {
    if (stop) stop();
    return {};
  };
  if (!post(loop, ExecMainRequest{std::move(run), lc})) {
    // The loop can end between the first check and the post, and a closed queue then counts as a
    // successful stop.
    if (loop.LoopDone.Done()) return {};
    return failedExec("failed to post shutdown request: {}", "event queue closed");
  }
  auto [endCtx, cancelEnd] = wakeOnDone(loop.LoopDone, lc);
  auto [ownCtx, cancelOwn] = wakeOnDone(loop.Ctx, lc);
  // Lambdas cannot capture structured bindings before C++20, so plain references stand in for
  // them.
  const base::Context& e = endCtx;
  const base::Context& o = ownCtx;
  if (auto got = lc->WaitDone(std::nullopt, [&] { return loop.LoopDone.Done() || o.Done() || e.Done(); })) return *got;
  // A loop that has ended counts as stopped even if it never replied, but a reply already given is
  // still returned. This is tested before the caller's own context, so success wins when both are
  // done.
  if (loop.LoopDone.Done()) return lc->TryDone().value_or(base::Error{});
  lc->Abandon();
  return loop.Ctx.Err();
}

std::string EventTypeName(const tui::Event& ev) {
  static constexpr const char* kNames[] = {"tui.KeyEvent",   "tui.MouseEvent",  "tui.PasteEvent",
                                           "tui.FocusEvent", "tui.ResizeEvent", "tui.InterruptEvent"};
  // Checks the count only; the names must also follow the order of the variant's alternatives,
  // since index 2, for example, yields "tui.PasteEvent".
  static_assert(std::size(kNames) == std::variant_size_v<tui::Event>);
  return kNames[ev.index()];
}

namespace {

PayloadResult nothingToDraw() {
  PayloadResult r;
  r.draw = false;
  return r;
}

}  // namespace

PayloadResult ExecInputPayload(const ExecInputRequest& req) {
  // A failed claim means the waiter has already given up, so the event is dropped with no reply.
  if (!req.Lifecycle || !req.Lifecycle->Claim()) return nothingToDraw();
  PayloadResult r;
  base::Error err;
  if (std::holds_alternative<tui::KeyEvent>(req.Event) || std::holds_alternative<tui::MouseEvent>(req.Event)) {
    r.input.push_back(req.Event);
  } else {
    std::string msg(i18n::Text("status.unsupportedInputEventT"));
    if (auto at = msg.find("%T"); at != std::string::npos) msg.replace(at, 2, EventTypeName(req.Event));
    err = execError(ExecErrorKind::Failed, std::move(msg));
  }
  // Replying is deferred until after drawing, so the waiter resumes once the effect of its event
  // has been drawn.
  r.afterDraw = [life = req.Lifecycle, err = std::move(err)] { life->Reply(err); };
  return r;
}

PayloadResult ExecMainPayload(const ExecMainRequest& req) {
  if (!req.Lifecycle || !req.Lifecycle->Claim()) return nothingToDraw();
  // The function runs here, before the status sync and the draw, so both reflect its changes. An
  // empty function counts as success.
  base::Error err = req.Run ? req.Run() : base::Error{};
  PayloadResult r;
  r.statusSync = true;
  r.afterDraw = [life = req.Lifecycle, err = std::move(err)] { life->Reply(err); };
  return r;
}

namespace {

// The order matters: input changes state, status and screen follow, and the reply comes last. Each
// hook may be empty, and the reply is still sent.
void apply(PayloadResult r, const ExecLoopHooks& hooks) {
  for (const auto& in : r.input) {
    if (auto* k = std::get_if<tui::KeyEvent>(&in)) {
      if (hooks.Key) hooks.Key(*k);
    } else if (auto* m = std::get_if<tui::MouseEvent>(&in)) {
      if (hooks.Mouse) hooks.Mouse(*m);
    }
  }
  if (r.statusSync && hooks.StatusSync) hooks.StatusSync();
  if (r.draw && hooks.Draw) hooks.Draw();
  if (r.afterDraw) r.afterDraw();
}

}  // namespace

void HandleExecInputRequest(const ExecInputRequest& req, const ExecLoopHooks& hooks) {
  apply(ExecInputPayload(req), hooks);
}

void HandleExecMainRequest(const ExecMainRequest& req, const ExecLoopHooks& hooks) {
  apply(ExecMainPayload(req), hooks);
}

}  // namespace zuv::app
