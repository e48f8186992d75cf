// Pictures in the host terminal: the cell size in pixels the image views scale by,
// handing the frame's placements to the terminal, clearing them at exit, and the
// answer plugins get when they ask which graphics the terminal shows.
#pragma once

#include <cstdint>
#include <string>

#include "image/image.h"

namespace zuv::tui {
class Tty;
}

namespace zuv::app {

class App;

struct GraphicsAnswer {
  image::Protocol Protocol = image::Protocol::kNone;
  int64_t CellW = 0, CellH = 0;
  friend bool operator==(const GraphicsAnswer&, const GraphicsAnswer&) = default;
};

// The last answer and what it was computed from: detection reads the environment.
struct cachedGraphics {
  bool valid = false;
  std::string setting;
  int cellW = 0, cellH = 0;
  GraphicsAnswer answer;
};

// Measures the cell size from the terminal device (0 by 0 without one or when it does
// not say) and hands it to the editor group and its image views.
void RefreshImageCellSize(App& a);
void refreshImageCellSizeFrom(App& a, tui::Tty* tty);
// Sends the frame's placements; false when there is no layer or no terminal device.
// A failure is logged and the frame still counts as written.
bool commitImageLayer(App& a);
bool commitImageLayerTo(App& a, tui::Tty* tty);
// Removes every picture of the layer from the terminal (shutdown).
void CloseImageLayer(App& a);
// The graphics plugins are told about, cached until the setting or the cell size changes.
GraphicsAnswer pluginGraphics(App& a, cachedGraphics& cache, const image::Getenv& env = image::ProcessEnv);

// Sets the shell hooks the loop calls for the image layer.
void installImageHooks(App& a);

}  // namespace zuv::app
