// An editor pane whose link hover the workbench root follows while the link modifier
// is held. Here rather than with the root so the pane can offer it without knowing
// the root.
#pragma once

#include "tui/event.h"

namespace zuv::ui {

class LinkHoverPane {
 public:
  virtual ~LinkHoverPane() = default;
  virtual void observeLinkInput(const tui::Event& ev) = 0;
  virtual void clearLinkHover() = 0;
  virtual bool LinkHoverActive() = 0;
  virtual bool LinkPressActive() = 0;
};

}  // namespace zuv::ui
