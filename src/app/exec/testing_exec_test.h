// The exec tests' stand-in for the UI loop.
#pragma once

#include <any>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <variant>

#include "app/exec/handoff.h"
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
      ExecLoopHooks hooks{[this](const tui::KeyEvent&) { keys++; }, [this](const tui::MouseEvent&) { mice++; },
                          [this] { syncs++; }, [this] { draws++; }};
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

}  // namespace zuv::app::testing
