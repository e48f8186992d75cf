// Hand-off of one scripted step from a background worker to the UI loop: the worker
// posts a request as an interrupt payload and waits; the loop claims it, carries it
// out, redraws and only then replies. A compare-and-swap on the request's state decides
// exactly once whether the step runs or was given up by its worker.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/shell/dispatch.h"
#include "app/shell/request_lifecycle.h"
#include "base/context.h"
#include "base/error.h"
#include "tui/event.h"
#include "tui/event_queue.h"

namespace zuv::app {

// Shared by the worker and the loop for one request.
using ExecRequestLifecycle = RequestLifecycle<base::Error>;

// One key or mouse event for the loop to handle as terminal input.
struct ExecInputRequest {
  tui::Event Event;
  std::shared_ptr<ExecRequestLifecycle> Lifecycle;
};

// A function for the loop to run; its error is the reply.
struct ExecMainRequest {
  std::function<base::Error()> Run;
  std::shared_ptr<ExecRequestLifecycle> Lifecycle;
};

// What a worker holds of the loop: its event queue, the signal that it ended, and the
// worker's own context, whose cancellation ends every wait.
struct ExecLoop {
  std::shared_ptr<tui::EventQueue> Events;
  base::Context LoopDone = base::Context::Background();
  base::Context Ctx = base::Context::Background();
};

// The waiting half of a hand-off for one worker: the reply, or after the time-out the
// timeout error when the request could still be given up; a request the loop took is
// awaited to its end. The end of the worker's context ends a wait. A worker keeps one
// for all its steps: it registers with the context once, where a registration per wait
// made and dropped a context on every typed key.
class ExecWaiter {
 public:
  explicit ExecWaiter(const base::Context& ctx) : ExecWaiter(ctx, base::WithCancel(ctx)) {}
  ExecWaiter(const ExecWaiter&) = delete;
  ExecWaiter& operator=(const ExecWaiter&) = delete;
  // One wait at a time.
  base::Error Await(const std::shared_ptr<ExecRequestLifecycle>& lc, std::chrono::nanoseconds timeout);

 private:
  struct Slot {
    std::mutex mu;
    std::shared_ptr<ExecRequestLifecycle> waiting;
  };
  ExecWaiter(const base::Context& ctx, std::pair<base::Context, base::CancelHandle> watch);
  base::Context ctx_;
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
  base::Context watch_;  // ends with ctx_ or with this waiter
  base::CancelHandle stopWatch_;
};

// Hands one key or mouse event to the loop and waits for its reply.
base::Error postExecInputTimeout(const ExecLoop& loop, tui::Event ev, std::chrono::nanoseconds timeout);
base::Error postExecInputTimeout(const ExecLoop& loop, tui::Event ev, std::chrono::nanoseconds timeout,
                                 ExecWaiter& waiter);
// Runs fn on the loop and waits; fn's error is returned.
base::Error runExecMainTimeout(const ExecLoop& loop, std::function<base::Error()> fn,
                               std::chrono::nanoseconds timeout);
base::Error runExecMainTimeout(const ExecLoop& loop, std::function<base::Error()> fn,
                               std::chrono::nanoseconds timeout, ExecWaiter& waiter);
// One wait with a waiter of its own.
base::Error awaitExecRequest(const std::shared_ptr<ExecRequestLifecycle>& lc, std::chrono::nanoseconds timeout,
                             const base::Context& ctx = base::Context::Background());
// Asks the loop to end (stop runs on the loop and clears its running flag) and waits
// until it acknowledged or ended. Success at once when it has already ended.
base::Error StopExecLoop(const ExecLoop& loop, std::function<void()> stop);

// The loop's side. Key and mouse handling, status sync and drawing are the loop's own.
struct ExecLoopHooks {
  std::function<void(const tui::KeyEvent&)> Key;
  std::function<void(const tui::MouseEvent&)> Mouse;
  std::function<void()> StatusSync;
  std::function<void()> Draw;
};
// The loop's rows for the two requests: claimed, then the event handled as typed input
// (or the function run and the status bar synchronised), the frame drawn and only then
// the reply. A request its worker gave up is dropped unrun and draws nothing.
PayloadResult ExecInputPayload(const ExecInputRequest& req);
PayloadResult ExecMainPayload(const ExecMainRequest& req);
// The same rows carried out through hooks, for loops other than the application's.
void HandleExecInputRequest(const ExecInputRequest& req, const ExecLoopHooks& hooks);
void HandleExecMainRequest(const ExecMainRequest& req, const ExecLoopHooks& hooks);

// The fixed name of an event's kind in messages ("tui.ResizeEvent").
std::string EventTypeName(const tui::Event& ev);

}  // namespace zuv::app
