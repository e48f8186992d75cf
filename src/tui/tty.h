// The terminal device as the screen sees it. Everything the screen reads and writes
// goes through this interface, so a filter (such as a reader of terminal replies) can
// sit between the device and the screen.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "base/error.h"

namespace zuv::tui {

struct WinSize {
  int cols = 0;
  int rows = 0;
  int pixel_width = 0;   // 0 when the terminal does not say
  int pixel_height = 0;
};

class Tty {
 public:
  virtual ~Tty() = default;
  // Blocks until input arrives. Returns 0 bytes and no error when interrupted by Drain
  // (and at once while drained); no byte is consumed then.
  virtual base::Result<size_t> Read(std::span<char> buf) = 0;
  virtual base::Result<size_t> Write(std::string_view data) = 0;
  // Raw mode; ends a drain.
  virtual base::Error Start() = 0;
  // Wakes a blocked Read and keeps reads from touching the device until Start.
  virtual base::Error Drain() = 0;
  // Restores the mode the terminal had before the first Start.
  virtual base::Error Stop() = 0;
  virtual base::Result<WinSize> WindowSize() = 0;
  // cb runs on another thread whenever the window size may have changed.
  virtual void NotifyResize(std::function<void()> cb) = 0;
  virtual base::Error Close() = 0;
  // A filter in front of the device still waits for answers to queries it sent.
  virtual bool AnswersPending() { return false; }
};

// "io: read/write on closed pipe": reads and writes after Close.
const base::Error& ErrClosedPipe();

}  // namespace zuv::tui
