#include "app/exec/driver.h"

#include <fmt/format.h>
#include <pthread.h>
#include <sched.h>

#include "app/shell/app.h"
#include "command/command.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"

namespace zuv::app {

base::Error HandoffDriver::Sleep(std::chrono::nanoseconds d) {
  if (loop_.Ctx.Wait(d)) return loop_.Ctx.Err();
  return {};
}

base::Error HandoffDriver::PostInput(tui::Event ev, std::chrono::nanoseconds timeout) {
  return postExecInputTimeout(loop_, std::move(ev), timeout, waiter_);
}

base::Error HandoffDriver::RunMain(std::function<base::Error(ExecUI&)> fn, std::chrono::nanoseconds timeout) {
  return runExecMainTimeout(loop_, [ui = ui_, fn = std::move(fn)] { return fn(*ui); }, timeout, waiter_);
}

void AppExecUI::PasteText(const std::string& text) {
  if (app_->PasteText) app_->PasteText(text);
}

void AppExecUI::Copy() { app_->Copy(); }

void RegisterExecPayloads(App& app) {
  app.Payloads.Register<ExecInputRequest>(ExecInputPayload);
  app.Payloads.Register<ExecMainRequest>(ExecMainPayload);
}

command::Registry* AppExecUI::Registry() { return app_->Reg; }

void AppExecUI::FlushEditorChange() {
  if (app_->EditorGroup && app_->EditorGroup->Editor) app_->EditorGroup->Editor->FlushOnChange();
}

bool AppExecUI::FocusBottomPanel(const std::string& id) { return focusBottomPanel(*app_, id); }

std::string AppExecUI::Screenshot() { return app_->Screenshot(); }

base::Error AppExecUI::DumpScreenshot(const std::string& path) { return app_->DumpScreenshot(path); }

base::Error AppExecUI::DumpDebugState(const std::string& path) { return app_->DumpDebugState(path); }

bool focusBottomPanel(App& app, const std::string& id) {
  if (!app.BottomPanel || !app.BottomPanel->HasPanel(id)) return false;
  app.BottomPanel->SetActivePanel(id);
  if (auto* cs = app.ContentSplit.get(); cs && !cs->ShowBottom) {
    int64_t area = cs->GetRect().H;
    if (cs->BottomH < 5 || cs->BottomH > area - 4) cs->BottomH = std::min(area / 2, area - 4);
    if (cs->RightW < 30) cs->RightW = 60;
    cs->ShowBottom = true;
  }
  if (auto w = app.BottomPanel->ActiveWidget(); w && app.Root) app.Root->SetFocus(w);
  return true;
}

namespace {

// The runner only paces the script: it sleeps between steps and waits for each reply.
// Its wake-ups (the reply, the end of a sleep) must not preempt the loop it serves, which
// is still finishing the frame that replied; a batch thread waits for the next switch.
void paceWithoutPreempting() {
#ifdef SCHED_BATCH
  sched_param p{};
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &p);
#endif
}

}  // namespace

ExecRunner::ExecRunner(ExecLoop loop, std::shared_ptr<ExecUI> ui, std::function<void()> stop, std::string script,
                       std::string sep) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel_ = std::move(cancel);
  loop.Ctx = ctx;
  // Only the loop's stop is needed should the worker not start: it is a flag.
  std::function<void()> stopNow = stop;
  base::Error err = workers_.TryGo([loop = std::move(loop), ui = std::move(ui), stop = std::move(stop),
                                    script = std::move(script), sep = std::move(sep), slot = slot_] {
    paceWithoutPreempting();
    HandoffDriver d(loop, ui);
    auto [res, err] = RunExecScriptSep(d, script, sep);
    bool stopLoop = err || res.ShutdownRequested;
    {
      std::lock_guard<std::mutex> lock(slot->mu);
      slot->outcome = ExecOutcome{res, err};
    }
    if (stopLoop && !loop.Ctx.Done()) (void)StopExecLoop(loop, stop);
  });
  if (err) {
    // No script can run: the run fails at once instead of leaving the window up.
    {
      std::lock_guard<std::mutex> lock(slot_->mu);
      slot_->outcome = ExecOutcome{{}, base::Error::Wrap("cannot start the script", err)};
    }
    if (stopNow) stopNow();
  }
}

ExecRunner::~ExecRunner() { Shutdown(); }

void ExecRunner::Shutdown() {
  cancel_.Cancel();
  workers_.Wait();
}

std::optional<ExecOutcome> ExecRunner::TakeOutcome() {
  std::lock_guard<std::mutex> lock(slot_->mu);
  auto o = std::move(slot_->outcome);
  slot_->outcome.reset();
  return o;
}

std::string ExecFailureText(const std::optional<ExecOutcome>& o) {
  if (!o || !o->Err) return "";
  return fmt::format("zuv: --exec failed after {} action(s): {}\n", o->Result.Completed, o->Err);
}

}  // namespace zuv::app
