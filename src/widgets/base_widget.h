// The base every toolkit widget embeds: its box decoration and last rectangle.
#pragma once

#include <memory>

#include "widgets/surface.h"
#include "widgets/widget.h"

namespace zuv::widgets {

class BaseWidget : public Widget {
 public:
  BoxModel Box;

  Rect GetRect() const override { return rect; }
  void SetRect(Rect r) override { rect = r; }
  void SetBoxModel(const BoxModel& box) override { Box = box; }

  int64_t BoxOverheadW() const;
  int64_t BoxOverheadH() const;
  // Absolute position of the interior's top-left cell.
  Point contentOrigin() const;
  // Draws the border and gives the interior (inside border and padding).
  std::unique_ptr<Surface> RenderBox(Surface& s);
  // The area inside margins and border, padding included; draws nothing.
  std::unique_ptr<Surface> BorderedInterior(Surface& s) const;

 protected:
  Rect rect;
};

// Box drawing for a given model, for widgets that draw more than one box.
std::unique_ptr<Surface> RenderBoxModel(const BoxModel& box, Surface& s);

}  // namespace zuv::widgets
