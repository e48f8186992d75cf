// The exec tests' stand-in for the UI loop.
#pragma once

#include <any>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "app/exec/handoff.h"
#include "app/exec/script.h"
#include "base/context.h"
#include "tui/event_queue.h"

namespace zuv::app::testing {

// A UI loop on its own thread: takes events from the queue and hands the two request
// kinds to the handlers, counting the hooks they call, until the queue closes or a
// handled request clears `running`. Start() can come late, to play a loop that is busy.
struct FakeLoop {
  std::shared_ptr<tui::EventQueue> q = std::make_shared<tui::EventQueue>();
  std::pair<base::Context, base::CancelHandle> done = base::WithCancel(base::Context::Background());
  std::atomic<int> keys{0}, mice{0}, draws{0}, syncs{0};
  std::atomic<bool> running{true};
  std::thread th;

  ExecLoop Loop() const { return ExecLoop{q, done.first, base::Context::Background()}; }
  void Start() {
    th = std::thread([this] {
      ExecLoopHooks hooks{[this](const tui::KeyEvent&) { keys++; },
                          [this](const tui::MouseEvent&) { mice++; }, [this] { syncs++; },
                          [this] { draws++; }};
      while (running) {
        auto ev = q->Wait();
        if (!ev) break;
        auto* in = std::get_if<tui::InterruptEvent>(&*ev);
        if (!in) continue;
        if (auto* r = std::any_cast<ExecInputRequest>(&in->data)) HandleExecInputRequest(*r, hooks);
        if (auto* r = std::any_cast<ExecMainRequest>(&in->data)) HandleExecMainRequest(*r, hooks);
      }
      done.second.Cancel();
    });
  }
  ~FakeLoop() {
    q->Close();
    if (th.joinable()) th.join();
  }
};

// The actions' side with nothing on screen.
struct NoUI : ExecUI {
  void PasteText(const std::string&) override {}
  void Copy() override {}
  command::Registry* Registry() override { return nullptr; }
  void FlushEditorChange() override {}
  bool FocusBottomPanel(const std::string&) override { return false; }
  std::string Screenshot() override { return ""; }
  base::Error DumpScreenshot(const std::string&) override { return {}; }
  base::Error DumpDebugState(const std::string&) override { return {}; }
};

// Sets (or, with null, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace zuv::app::testing
