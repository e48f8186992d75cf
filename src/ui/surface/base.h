// The small common part of every workbench widget: its rectangle, and do-nothing
// answers for the rest of the widget contract.
#pragma once

#include "widgets/widget.h"

namespace zuv::ui {

class BaseWidget : public widgets::Widget {
 public:
  widgets::Rect GetRect() const override { return rect; }
  void SetRect(widgets::Rect r) override { rect = r; }
  int64_t Height() override { return 0; }
  int64_t Width() override { return 0; }
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  void Render(widgets::Surface& s) override;
  void SetBoxModel(const widgets::BoxModel& box) override;

 protected:
  widgets::Rect rect;
};

}  // namespace zuv::ui
