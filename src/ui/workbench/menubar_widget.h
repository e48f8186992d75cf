// The window's top row: the application menus' names side by side; a click or Enter
// asks the owner to open that menu's drop-down under the name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "term/cell.h"
#include "ui/surface/base.h"
#include "widgets/widget.h"

namespace zuv::ui {

struct MenuItem {
  std::string Name;
};

// Columns relative to the bar's left edge, end exclusive.
struct MenuItemSpan {
  int64_t Start = 0;
  int64_t End = 0;
};

class MenuBarWidget : public BaseWidget, public widgets::FocusableWidget, public widgets::PointerShaper {
 public:
  std::vector<MenuItem> Items;
  int64_t Selected = 0;
  std::function<void(int64_t)> OnSelect;
  bool Visible = true;

  int64_t Height() override { return 1; }
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool f) override { focused_ = f; }
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  // Where menu i's drop-down opens (its span's start); 0 out of range.
  int64_t ItemAnchorX(int64_t i);
  const std::vector<MenuItemSpan>& ItemSpans();
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  // Frames that drew the row afresh rather than copying the last one; for tests.
  size_t RowsBuilt() const { return rowsBuilt_; }

 private:
  void computeSpans();
  // Whether the kept row was drawn from the current names and selection at width w.
  bool rowCurrent(int64_t w) const;
  std::vector<MenuItemSpan> itemSpans_;
  std::vector<std::vector<term::Cell>> row_;
  std::vector<std::string> rowNames_;
  int64_t rowSelected_ = 0;
  int64_t rowWidth_ = -1;
  size_t rowsBuilt_ = 0;
  bool wasPressed_ = false;
  bool focused_ = false;
};

}  // namespace zuv::ui
