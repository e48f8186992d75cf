// Connects a layer to the terminal: commits go to the terminal device, cell locks to
// the screen, so the screen's own redraw leaves the pictures alone.
#pragma once

#include "image/layer.h"
#include "image/wire.h"

namespace zuv::tui {
class Tty;
class Screen;
}  // namespace zuv::tui

namespace zuv::image {

// Writes every byte to the device, retrying short writes.
Sink TtySink(tui::Tty& tty);
Layer::LockFunc ScreenLock(tui::Screen& screen);

}  // namespace zuv::image
