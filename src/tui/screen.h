// The screen contract: a cell buffer drawn to a terminal (or kept in memory), cursor,
// modes, and the event queue. The terminal implementation is TerminalScreen.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "tui/event_queue.h"
#include "tui/style.h"
#include "tui/tty.h"

namespace zuv::tui {

// DECSCUSR shapes.
enum class CursorShape : int {
  Default = 0,
  BlinkingBlock = 1,
  SteadyBlock = 2,
  BlinkingUnderline = 3,
  SteadyUnderline = 4,
  BlinkingBar = 5,
  SteadyBar = 6,
};

struct CellContent {
  std::string text;  // " " for a blank cell, "" outside the screen
  Style style;
  int width = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;

  virtual base::Error Init() = 0;
  // Restores the terminal; the event queue is closed.
  virtual void Fini() = 0;

  virtual void Clear() = 0;
  // Puts the first grapheme cluster of text at (x, y); returns the rest and the width.
  virtual std::pair<std::string_view, int> Put(int x, int y, std::string_view text, const Style& st) = 0;
  virtual CellContent Get(int x, int y) = 0;
  // Writes the cells changed since the last Show.
  virtual void Show() = 0;
  // Redraws everything.
  virtual void Sync() = 0;
  virtual void ShowCursor(int x, int y) = 0;
  virtual void HideCursor() = 0;
  virtual void SetCursorStyle(CursorShape shape) = 0;
  virtual std::pair<int, int> Size() = 0;
  // Size of one cell in pixels; 0, 0 when unknown.
  virtual std::pair<int, int> CellPixels() = 0;
  // Cells of a locked region are left alone by Show (an image is drawn there).
  virtual void LockRegion(int x, int y, int w, int h, bool lock) = 0;

  virtual void EnableMouse() = 0;
  virtual void DisableMouse() = 0;
  virtual void EnablePaste() = 0;
  virtual void DisablePaste() = 0;
  virtual void EnableFocus() = 0;
  virtual void DisableFocus() = 0;

  // Hands the terminal to another program and takes it back.
  virtual base::Error Suspend() = 0;
  virtual base::Error Resume() = 0;

  virtual EventQueue& Events() = 0;
  // The queue itself, for posters that may outlive the screen.
  virtual std::shared_ptr<EventQueue> SharedEvents() = 0;
  // The terminal device; nullptr when there is none.
  virtual Tty* GetTty() = 0;
};

}  // namespace zuv::tui
