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
#include <string_view>
#include <vector>

#include "app/shell/app.h"
#include "i18n/cached.h"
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
// The longest a burst of waiting keys is handled before a frame is drawn.
inline constexpr std::chrono::milliseconds kBurstFrameTime{16};
// A bracketed paste is delivered in pieces of at most this size.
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
  // Takes the next event, waiting as long as needed, and handles it, with the keys
  // already waiting behind a key; then draws one frame and runs the replies that wait
  // for it. False when the queue is closed and empty.
  bool Step();
  // True when an event taken from the queue waits for the next step.
  bool Holding() const { return !deferred_.empty(); }
  // The end steps, in order.
  void End();

 private:
  std::optional<tui::Event> next();
  // The next event when it is a key that is already waiting; nothing otherwise.
  std::optional<tui::KeyEvent> nextWaitingKey();
  void finishFrame();
  void handle(tui::Event& ev);
  void flushChange();
  void handleKey(const tui::KeyEvent& k);
  void handleMouse(const tui::MouseEvent& m, const tui::Event& ev);
  void handleResize();
  bool handlePaste(const tui::KeyEvent* first);
  void dispatch(tui::InterruptEvent& ev);
  void statusSync();
  // The position segment's text, formatted again only when it changed.
  const std::string& positionText(int64_t line, int64_t col, int64_t cursors);
  void draw();

  term::TcellScreen& screen_;
  render::Renderer& renderer_;
  App& app_;
  std::atomic<bool>& running_;
  LoopOptions opts_;
  std::deque<tui::Event> deferred_;  // events that waited behind a paste or a burst of keys
  bool frameDue_ = false;
  // A paste was cut at the limit and its end has not come: its keys go on pasting.
  bool pasteOpen_ = false;
  std::string pasteCarry_;  // a CR at the cut, kept for the next piece
  std::vector<std::function<void()>> afterFrame_;  // replies once the frame is shown
  std::vector<std::function<void()>> spareReplies_;
  int64_t lastX_ = -1, lastY_ = -1;
  // What the status sync saw last.
  std::string lastGutterPath_, lastRepoRoot_, lastTabPath_, lastCursorPath_, lastEventPath_;
  std::string pathScratch_;  // statusSync's storage for its copy of the active path
  int64_t lastCursorLine_ = -1, lastEventLine_ = -1, lastEventCol_ = -1;
  struct {
    int64_t line = -1, col = -1, cursors = -1;
    std::string lnCol, many, text;
  } pos_;
  bool lastIndentTabs_ = false;
  int64_t lastIndentSize_ = -1;
  std::string lastIndentWord_, lastIndentText_;
  // The status templates and words, looked up again only when a catalog was set.
  i18n::CachedText lnColText_{"status.lnCol"}, cursorsText_{"status.cursors"};
  i18n::CachedText tabSizeText_{"status.tabSize"}, spacesText_{"status.spaces"};
};

// Runs until `running` is found false after an event, then runs the end steps (tasks
// closed, repository state, watcher and git reads shut down, pointer capture cancelled,
// done signal closed). `startHook` runs once after the first frame (two with pending file targets).
void RunEventLoop(term::TcellScreen& screen, render::Renderer& renderer, App& app, std::atomic<bool>& running,
                  std::function<void()> startHook, LoopOptions options = {});

// The handlers of the records the shell itself posts: Output lines, task deliveries,
// highlight steps, drag auto-scroll ticks. Init registers them.
void registerShellPayloads(App& app);

// "%s: %d" of the indentation segment, and its word in the catalog in force.
std::string indentSegmentText(bool useTabs, int64_t size);
std::string_view indentWord(bool useTabs);

}  // namespace zuv::app
