// The window's bottom row: the status model as left and right segments, or a
// notification with its buttons, or an echo text; clicks run the segment's or
// button's action.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/surface/base.h"
#include "view/status.h"
#include "widgets/widget.h"

namespace zuv::ui {

struct statusBarSpan {
  int64_t start = 0;  // absolute columns, end exclusive
  int64_t end = 0;
  std::function<void()> onClick;
  bool empty() const { return end <= start; }
  bool contains(int64_t x) const { return x >= start && x < end; }
};

class StatusBarWidget : public BaseWidget, public widgets::PointerShaper {
 public:
  std::shared_ptr<view::StatusBar> Status;

  int64_t Height() override { return 1; }
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;

 private:
  int64_t drawText(widgets::Surface& s, int64_t x, const std::string& text, term::Style st);
  void renderNotification(widgets::Surface& s);

  std::vector<statusBarSpan> spans_;
  std::vector<const view::StatusSegment*> rightSegs_;
  statusBarSpan okSpan_, actionSpan_, secondarySpan_;
};

}  // namespace zuv::ui
