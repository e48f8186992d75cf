// The UI event loop: the only thread that touches widgets, documents and application
// state. It waits on the screen's queue, hands input to the root widget and posted
// records to their handlers, keeps the status bar in step and draws changed cells.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "app/shell/app.h"
#include "tui/event.h"

namespace zuv::term {
class TcellScreen;
}
namespace zuv::render {
class Renderer;
}

namespace zuv::app {

// Asks the loop to run one highlighting step.
struct highlightStep {};

inline constexpr std::chrono::milliseconds kHighlightStepBudget{4};
// A bracketed paste whose end never comes is cut here and delivered.
inline constexpr size_t kMaxPasteBytes = size_t{64} << 20;

struct LoopOptions {
  size_t maxPasteBytes = kMaxPasteBytes;
};

// The loop in its parts, for drivers that feed it one event at a time; RunEventLoop is
// Start, Step while running, End.
class EventLoop {
 public:
  EventLoop(term::TcellScreen& screen, render::Renderer& renderer, App& app, std::atomic<bool>& running,
            LoopOptions options = {});
  // First frame (a second after the pending file targets), then the start hook.
  void Start(const std::function<void()>& startHook);
  // Takes the next event, waiting as long as needed, and handles it; false when the
  // queue is closed and empty.
  bool Step();
  // The end steps, in order.
  void End();

 private:
  std::optional<tui::Event> next();
  void handle(const tui::Event& ev);
  void flushChange();
  void handleKey(const tui::KeyEvent& k);
  void handleMouse(const tui::MouseEvent& m, const tui::Event& ev);
  void handleResize();
  bool handlePaste();
  void dispatch(const tui::InterruptEvent& ev);
  void statusSync();
  void draw();

  term::TcellScreen& screen_;
  render::Renderer& renderer_;
  App& app_;
  std::atomic<bool>& running_;
  LoopOptions opts_;
  std::deque<tui::Event> deferred_;  // events that waited behind a paste
  int64_t lastX_ = -1, lastY_ = -1;
  // What the status sync saw last.
  std::string lastGutterPath_, lastRepoRoot_, lastTabPath_, lastCursorPath_, lastEventPath_;
  int64_t lastCursorLine_ = -1, lastEventLine_ = -1, lastEventCol_ = -1;
};

// Runs until `running` is found false after an event, then runs the end steps (tasks
// closed, repository state, watcher and git reads shut down, pointer capture cancelled,
// done signal closed). `startHook` runs once after the first frame (two with pending file targets).
void RunEventLoop(term::TcellScreen& screen, render::Renderer& renderer, App& app, std::atomic<bool>& running,
                  std::function<void()> startHook, LoopOptions options = {});

// The handlers of the records the shell itself posts: Output lines, task deliveries,
// highlight steps, drag auto-scroll ticks. Init registers them.
void registerShellPayloads(App& app);

// "%s: %d" of the indentation segment.
std::string indentSegmentText(bool useTabs, int64_t size);

}  // namespace zuv::app
