// The records behind the application's overlays: the quick-open palette with its
// file-list task, and the panel shown inside a plugin drawer.
#pragma once

#include <memory>

#include "app/shell/tasks.h"
#include "widgets/widget.h"

namespace zuv::app {

// The open quick-open list; dismissing its overlay releases the listing task.
struct quickOpenState {
  widgets::WidgetPtr palette;  // the overlay widget; null while none is open
  AppTask task;                // its background file listing; empty when none
};

// What a plugin drawer shows; closed when the drawer closes.
class DrawerPanel {
 public:
  virtual ~DrawerPanel() = default;
  virtual void Close() = 0;
};

}  // namespace zuv::app
