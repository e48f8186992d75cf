// Drawing targets: the Surface contract, sub-surfaces over any root, the off-screen
// cell grid, and the width-aware text helpers every widget shares.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/cell.h"
#include "term/style.h"
#include "widgets/geometry.h"

namespace zuv::image {
struct Source;
}

namespace zuv::widgets {

struct Extent {
  int64_t W = 0;
  int64_t H = 0;
};
struct Point {
  int64_t X = 0;
  int64_t Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Local coordinates: (0, 0) is the surface's top-left cell; writes outside are dropped.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual Extent Size() const = 0;
  // Where cell (0, 0) lies in the root ((0, 0) for a root).
  virtual Point Origin() const = 0;
  virtual void SetCell(int64_t x, int64_t y, const term::Cell& c) = 0;
  // Writes cells[0..n) on row y from column x, as SetCell on each would; a target that
  // copies a run at once overrides it.
  virtual void SetCells(int64_t x, int64_t y, const term::Cell* cells, int64_t n) {
    for (int64_t i = 0; i < n; ++i) SetCell(x + i, y, cells[i]);
  }
  // Draws text on row y from column x, stopping before column `limit` (the surface
  // width when limit is 0 or less, or past it); gives the column after the last cell.
  virtual int64_t DrawText(int64_t x, int64_t y, std::string_view text, int64_t limit, term::Style style) = 0;
  virtual void DrawBorder(int64_t x, int64_t y, int64_t w, int64_t h, const term::BorderSet& b,
                          term::Style style) = 0;
  virtual void ClearRect(int64_t x, int64_t y, int64_t w, int64_t h, term::Style style) = 0;
  virtual void Fill(const term::Cell& c) = 0;
  // A surface at (r.X, r.Y) of this one, r.W × r.H, clipped to its own size and the root.
  virtual std::unique_ptr<Surface> Sub(Rect r) = 0;
};

// Surface capability: read back a drawn cell.
class CellReader {
 public:
  virtual ~CellReader() = default;
  // Null when (x, y) is outside.
  virtual const term::Cell* CellAt(int64_t x, int64_t y) const = 0;
};

// Surface capability: places pictures through the screen's image layer.
class ImagePlacer {
 public:
  virtual ~ImagePlacer() = default;
  // Frees a placed image by its id.
  virtual std::function<void(uint64_t)> ImageReleaser() = 0;
  // Places the image over w × h cells at (x, y) of this surface.
  virtual void PlaceImage(int64_t x, int64_t y, int64_t w, int64_t h,
                          std::shared_ptr<const image::Source> src) = 0;
};

// A window onto a root surface. Writes inside its own size go to the root at the
// offset (which may be negative); the root drops what falls outside it.
class SubSurface : public Surface {
 public:
  SubSurface(Surface* root, Rect r) : root_(root), off_x_(r.X), off_y_(r.Y), w_(r.W), h_(r.H) {}
  Extent Size() const override { return {w_, h_}; }
  Point Origin() const override { return {off_x_, off_y_}; }
  void SetCell(int64_t x, int64_t y, const term::Cell& c) override;
  int64_t DrawText(int64_t x, int64_t y, std::string_view text, int64_t limit, term::Style style) override;
  void DrawBorder(int64_t x, int64_t y, int64_t w, int64_t h, const term::BorderSet& b,
                  term::Style style) override;
  void ClearRect(int64_t x, int64_t y, int64_t w, int64_t h, term::Style style) override;
  void Fill(const term::Cell& c) override;
  std::unique_ptr<Surface> Sub(Rect r) override;
  Surface* Root() const { return root_; }

 private:
  Surface* root_;
  int64_t off_x_, off_y_, w_, h_;
};

// A window onto a root that places images: placements move by the window's offset.
class PlacingSubSurface : public SubSurface, public ImagePlacer {
 public:
  PlacingSubSurface(Surface* root, ImagePlacer* placer, Rect r) : SubSurface(root, r), placer_(placer) {}
  std::unique_ptr<Surface> Sub(Rect r) override;
  std::function<void(uint64_t)> ImageReleaser() override { return placer_->ImageReleaser(); }
  void PlaceImage(int64_t x, int64_t y, int64_t w, int64_t h, std::shared_ptr<const image::Source> src) override {
    Point o = Origin();
    placer_->PlaceImage(o.X + x, o.Y + y, w, h, std::move(src));
  }

 private:
  ImagePlacer* placer_;
};

// The off-screen grid: w × h blank cells, allocated once at creation.
class VirtualSurface : public Surface, public CellReader {
 public:
  VirtualSurface(int64_t w, int64_t h);
  Extent Size() const override { return {w_, h_}; }
  Point Origin() const override { return {0, 0}; }
  void SetCell(int64_t x, int64_t y, const term::Cell& c) override;
  int64_t DrawText(int64_t x, int64_t y, std::string_view text, int64_t limit, term::Style style) override;
  void DrawBorder(int64_t x, int64_t y, int64_t w, int64_t h, const term::BorderSet& b,
                  term::Style style) override;
  void ClearRect(int64_t x, int64_t y, int64_t w, int64_t h, term::Style style) override;
  void Fill(const term::Cell& c) override;
  std::unique_ptr<Surface> Sub(Rect r) override;
  const term::Cell* CellAt(int64_t x, int64_t y) const override;

  // For tests: the row as text (each cell's character or cluster; a cell with no
  // character, such as a wide character's second half, reads as a space).
  std::string RowText(int64_t y) const;

 private:
  int64_t w_, h_;
  std::vector<term::Cell> cells_{};  // row-major
};

// Cells allocated by every VirtualSurface so far, for checks that a frame stays small.
int64_t VirtualCellsAllocated();

// The surfaces' shared text and frame routines, writing through s.SetCell.
int64_t drawTextWidthAware(Surface& s, int64_t width, int64_t x, int64_t y, std::string_view text,
                           int64_t limit, term::Style style);
void drawBorderCells(Surface& s, int64_t x, int64_t y, int64_t w, int64_t h, const term::BorderSet& b,
                     term::Style style);

// A cell holding one character (or cluster) in a style, other fields zero.
term::Cell StyledCell(char32_t ch, term::Style style);

// Text helpers; each gives the column after the last cell written.
// Draws by grapheme clusters, ending in "…" when the text is cut at maxX.
int64_t drawLabelClipped(Surface& s, int64_t x, int64_t y, int64_t maxX, std::string_view text,
                         term::Style style);
// The same over code points; a last character that ends exactly at maxX is kept.
int64_t drawRunesClipped(Surface& s, int64_t x, int64_t y, int64_t maxX, const std::u32string& runes,
                         term::Style style);
// "…" plus the end of the text that fits in maxW cells.
std::string truncateLabelLeft(std::string_view text, int64_t maxW);

// Code points of UTF-8 text; invalid bytes become U+FFFD.
std::u32string DecodeRunes(std::string_view text);
std::string EncodeRunes(std::u32string_view runes);

}  // namespace zuv::widgets
