// The script's real surroundings: steps handed to the UI loop through its event queue,
// the application's side of the actions, and the `--exec` runner that start-up starts
// before the loop.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/exec/handoff.h"
#include "app/exec/script.h"
#include "base/timer.h"

namespace zuv::app {

class App;

// Hands every step to the loop and sleeps on the worker's context.
class HandoffDriver : public ExecDriver {
 public:
  HandoffDriver(ExecLoop loop, std::shared_ptr<ExecUI> ui)
      : loop_(std::move(loop)), ui_(std::move(ui)), waiter_(loop_.Ctx) {}
  base::Error Sleep(std::chrono::nanoseconds d) override;
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
  base::Error PostInput(tui::Event ev, std::chrono::nanoseconds timeout) override;
  base::Error RunMain(std::function<base::Error(ExecUI&)> fn, std::chrono::nanoseconds timeout) override;

 private:
  ExecLoop loop_;
  std::shared_ptr<ExecUI> ui_;
  ExecWaiter waiter_;  // this driver's thread's, for every step
};

// The application's side of the actions. Only ever called on the UI loop, so holding
// the application here is safe: the loop runs nothing after it ended.
class AppExecUI : public ExecUI {
 public:
  explicit AppExecUI(App& app) : app_(&app) {}
  void PasteText(const std::string& text) override;
  void Copy() override;
  command::Registry* Registry() override;
  void FlushEditorChange() override;
  bool FocusBottomPanel(const std::string& id) override;
  std::string Screenshot() override;
  base::Error DumpScreenshot(const std::string& path) override;
  base::Error DumpDebugState(const std::string& path) override;


 private:
  App* app_;
};

// Gives the loop of `app` its rows for the two scripted requests.
void RegisterExecPayloads(App& app);

// Activates the bottom-panel tab `id`, shows the panel area (repairing sizes a drag or
// a stored state left unusable) and focuses the tab's widget; false when there is none.
bool focusBottomPanel(App& app, const std::string& id);

// What a finished script hands to start-up.
struct ExecOutcome {
  ExecResult Result;
  base::Error Err;
};

// The `--exec` runner: one worker that runs the script, keeps its outcome and stops the
// loop when the script failed or asked to quit. Destroying it cancels the worker's
// sleeps and waits and joins it.
class ExecRunner {
 public:
  // loop.Ctx is replaced by the runner's own context; stop runs on the loop.
  ExecRunner(ExecLoop loop, std::shared_ptr<ExecUI> ui, std::function<void()> stop, std::string script,
             std::string sep);
  ~ExecRunner();
  ExecRunner(const ExecRunner&) = delete;
  ExecRunner& operator=(const ExecRunner&) = delete;

  // The outcome when the script has ended; never waits.
  std::optional<ExecOutcome> TakeOutcome();
  // Cancels the worker and joins it.
  void Shutdown();

 private:
  struct Slot {
    std::mutex mu;
    std::optional<ExecOutcome> outcome;
  };
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
  base::CancelHandle cancel_;
  base::WorkerGroup workers_;
};

// "zuv: --exec failed after %d action(s): %v\n" for a failed outcome, else empty.
std::string ExecFailureText(const std::optional<ExecOutcome>& o);

}  // namespace zuv::app
