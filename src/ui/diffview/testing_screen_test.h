// A headless screen of W×H cells for tests: a widget drawn through the renderer onto it,
// read back row by row.
#pragma once

#include <string>

#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/surface/surface.h"
#include "widgets/widget.h"

namespace zuv::ui::testing {

template <int Width, int Height>
struct RenderedScreen {
  static constexpr int W = Width, H = Height;
  term::HeadlessScreen hs = term::NewHeadlessScreen(W, H);
  render::Renderer renderer;
  void frame(widgets::Widget& w) {
    auto& grid = renderer.Prepare(W, H);
    RenderSurface s(&grid, {0, 0, W, H});
    w.Render(s);
    renderer.Render(*hs.screen);
  }
  // Cells [from, to) of row y without trailing blanks; empty above the screen.
  std::string row(int y, int from = 0, int to = W) {
    std::string out;
    if (y < 0) return out;
    for (int x = from; x < to; x++) out += hs.sim->Get(x, y).text;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
};

}  // namespace zuv::ui::testing
