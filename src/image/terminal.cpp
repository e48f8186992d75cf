/*
 * Builds the two callbacks a layer needs; both keep references, so the device and the screen must
 * outlive them.
 */
#include "image/terminal.h"

#include <algorithm>

#include "tui/screen.h"
#include "tui/tty.h"

namespace zuv::image {

Sink TtySink(tui::Tty& tty) {
  return [&tty](std::string_view data) {
    while (!data.empty()) {
      auto n = tty.Write(data);
      if (!n.ok()) return n.error();
      // Without this, a device taking nothing would loop forever.
      if (*n == 0) return base::Error::New("short write");
      data.remove_prefix(std::min(*n, data.size()));
    }
    return base::Error();
  };
}

Layer::LockFunc ScreenLock(tui::Screen& screen) {
  return [&screen](const Rect& r, bool lock) { screen.LockRegion(r.X, r.Y, r.W, r.H, lock); };
}

}  // namespace zuv::image
