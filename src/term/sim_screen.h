// The in-memory screen of headless runs: keeps the drawn cells, the cursor and an
// event queue into which a script runner posts synthetic input.
#pragma once

#include <memory>
#include <mutex>

#include "tui/cell_buffer.h"
#include "tui/screen.h"

namespace zuv::term {

class SimScreen : public tui::Screen {
 public:
  // 80 × 24, cursor hidden, posting into `events`.
  explicit SimScreen(std::shared_ptr<tui::EventQueue> events, std::shared_ptr<tui::Tty> tty = nullptr);

  base::Error Init() override;
  // Stores the size and posts a resize event without waiting (dropped when full).
  void SetSize(int width, int height);
  std::pair<int, int> Size() override;
  std::pair<std::string_view, int> Put(int x, int y, std::string_view text, const tui::Style& st) override;
  // A blank cell reads " " of width 1; outside the screen "" of width 0.
  tui::CellContent Get(int x, int y) override;
  void ShowCursor(int x, int y) override;
  void HideCursor() override { ShowCursor(-1, -1); }
  std::pair<int, int> CursorPosition();
  tui::EventQueue& Events() override { return *events_; }
  std::shared_ptr<tui::EventQueue> SharedEvents() override { return events_; }
  tui::Tty* GetTty() override;

  void Clear() override;
  void Fini() override {}
  void Show() override {}
  void Sync() override {}
  void SetCursorStyle(tui::CursorShape) override {}
  std::pair<int, int> CellPixels() override { return {0, 0}; }
  void LockRegion(int, int, int, int, bool) override {}
  void EnableMouse() override {}
  void DisableMouse() override {}
  void EnablePaste() override {}
  void DisablePaste() override {}
  void EnableFocus() override {}
  void DisableFocus() override {}
  base::Error Suspend() override { return {}; }
  base::Error Resume() override { return {}; }

 private:
  std::mutex mu_;
  tui::CellBuffer cells_;
  int width_ = 80;
  int height_ = 24;
  tui::Style style_;
  int cursor_x_ = -1;
  int cursor_y_ = -1;
  std::shared_ptr<tui::EventQueue> events_;
  std::shared_ptr<tui::Tty> tty_;
};

}  // namespace zuv::term
