// The frame's drawing target: a clipped, translated window onto the renderer's back
// buffer. Sub-surfaces share the grid and the image layer; each frame gets a fresh
// root surface over the whole screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "term/cell.h"
#include "widgets/surface.h"
#include "widgets/widget.h"

namespace zuv::image {
class Layer;
}

namespace zuv::ui {

using CellGrid = std::vector<std::vector<term::Cell>>;

class RenderSurface final : public widgets::Surface, public widgets::CellReader, public widgets::ImagePlacer {
 public:
  // cells and layer are borrowed: the renderer owns them and keeps them alive while
  // the frame is drawn. layer may be null (no pictures, e.g. under an overlay).
  RenderSurface(CellGrid* cells, widgets::Rect clip, image::Layer* layer = nullptr)
      : cells_(cells), clip_(clip), layer_(layer) {}

  widgets::Extent Size() const override { return {clip_.W, clip_.H}; }
  widgets::Point Origin() const override { return {clip_.X, clip_.Y}; }
  void SetCell(int64_t x, int64_t y, const term::Cell& c) override;
  void SetCells(int64_t x, int64_t y, const term::Cell* cells, int64_t n) override;
  // Stops before column min(limit, width) (width when limit is 0 or less); a wide
  // character that does not fit leaves one space and ends the text.
  int64_t DrawText(int64_t x, int64_t y, std::string_view text, int64_t limit, term::Style style) override;
  // No size check: with a width or height of 1 the later corners win.
  void DrawBorder(int64_t x, int64_t y, int64_t w, int64_t h, const term::BorderSet& b,
                  term::Style style) override;
  void ClearRect(int64_t x, int64_t y, int64_t w, int64_t h, term::Style style) override;
  void Fill(const term::Cell& c) override;
  // The request moved by the origin and cut to this clip; local (0, 0) of the result is
  // its first visible cell.
  std::unique_ptr<widgets::Surface> Sub(widgets::Rect r) override;
  // Null outside the clip or the grid.
  const term::Cell* CellAt(int64_t x, int64_t y) const override;

  // Forgets a source in the layer; empty without a layer.
  std::function<void(uint64_t)> ImageReleaser() override;
  // Places the visible part of a w × h cell rectangle at (x, y), cropping the source
  // in proportion.
  void PlaceImage(int64_t x, int64_t y, int64_t w, int64_t h, std::shared_ptr<const image::Source> src) override;

  widgets::Rect Clip() const { return clip_; }

 private:
  term::Cell* At(int64_t x, int64_t y) const;
  // The cell right of a wide character just written holds no character, so it is drawn
  // as its second half; without one inside the clip the character becomes a blank.
  void claimSecondHalf(int64_t x, int64_t y, term::Cell* wide);
  // The cells of local row y from column x on, n of them, that lie inside the clip and
  // the grid: their first column is *from and they number the result (0: none).
  int64_t visibleRun(int64_t x, int64_t y, int64_t n, int64_t* from, term::Cell** dst) const;
  // Writes c into the visible part of n cells of row y from column x.
  void fillRun(int64_t x, int64_t y, int64_t n, const term::Cell& c);
  CellGrid* cells_;
  widgets::Rect clip_;
  image::Layer* layer_;
};

// A grid of h rows of w blank cells.
CellGrid NewCellGrid(int64_t w, int64_t h);

}  // namespace zuv::ui
