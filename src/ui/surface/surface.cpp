/*
 * Draws into a clipped window of a shared cell grid. Callers use coordinates local to the window;
 * At resolves single cells and visibleRun whole row spans, each cutting to both the clip and the
 * grid's real size, so writes outside vanish silently. Sub makes a smaller window on the same grid
 * and image layer, while PlaceImage bypasses the cells and hands the layer a placement. The grid
 * and layer are held by pointer and must outlive the surface.
 */
#include "ui/surface/surface.h"

#include <algorithm>

#include "image/image.h"
#include "image/layer.h"
#include "term/screen_text.h"

namespace zuv::ui {

term::Cell* RenderSurface::At(int64_t x, int64_t y) const {
  if (x < 0 || y < 0 || x >= clip_.W || y >= clip_.H || cells_ == nullptr) return nullptr;
  int64_t ax = clip_.X + x, ay = clip_.Y + y;
  // The clip may reach past the grid or start at a negative column, so the absolute position is
  // checked again.
  if (ax < 0 || ay < 0 || ay >= static_cast<int64_t>(cells_->size())) return nullptr;
  auto& row = (*cells_)[static_cast<size_t>(ay)];
  if (ax >= static_cast<int64_t>(row.size())) return nullptr;
  return &row[static_cast<size_t>(ax)];
}

void RenderSurface::SetCell(int64_t x, int64_t y, const term::Cell& c) {
  if (term::Cell* dst = At(x, y)) {
    *dst = c;
    if (term::DrawsWide(c)) claimSecondHalf(x, y, dst);
  }
}

// Empties the cell to the right of a wide character. With no cell there to claim, the character
// itself becomes a space that keeps its style.
void RenderSurface::claimSecondHalf(int64_t x, int64_t y, term::Cell* wide) {
  if (term::Cell* right = At(x + 1, y)) {
    *right = term::Cell{};
    return;
  }
  // Past the clip the character would cover a neighbour's cell.
  wide->Ch = U' ';
  wide->Text.clear();
}

// Gives the count of cells that can be written, and sets from and dst only when it is above 0.
// With a clip at X 5, W 10 on a row of 12 cells, x = -3 and n = 20 give lo = 0 and hi = 7: seven
// cells from grid column 5.
int64_t RenderSurface::visibleRun(int64_t x, int64_t y, int64_t n, int64_t* from, term::Cell** dst) const {
  if (n <= 0 || y < 0 || y >= clip_.H || x >= clip_.W || cells_ == nullptr) return 0;
  const int64_t ay = clip_.Y + y;
  if (ay < 0 || ay >= static_cast<int64_t>(cells_->size())) return 0;
  auto& row = (*cells_)[static_cast<size_t>(ay)];
  // x < clip_.W and n counts cells held in memory, so x + n does not overflow.
  const int64_t lo = std::max({x, int64_t{0}, -clip_.X});
  const int64_t hi = std::min({x + n, clip_.W, static_cast<int64_t>(row.size()) - clip_.X});
  if (hi <= lo) return 0;
  *from = lo;
  *dst = row.data() + (clip_.X + lo);
  return hi - lo;
}

void RenderSurface::SetCells(int64_t x, int64_t y, const term::Cell* cells, int64_t n) {
  int64_t from = 0;
  term::Cell* dst = nullptr;
  if (const int64_t k = visibleRun(x, y, n, &from, &dst); k > 0) {
    std::copy_n(cells + (from - x), k, dst);
    // Inside the run a wide character's right neighbour is as given, as with SetCell on
    // each: only the last one can claim a cell past the run.
    if (term::DrawsWide(dst[k - 1])) claimSecondHalf(from + k - 1, y, dst + k - 1);
  }
}

const term::Cell* RenderSurface::CellAt(int64_t x, int64_t y) const { return At(x, y); }

int64_t RenderSurface::DrawText(int64_t x, int64_t y, std::string_view text, int64_t limit, term::Style style) {
  return widgets::drawTextWidthAware(*this, clip_.W, x, y, text, limit, style);
}

void RenderSurface::DrawBorder(int64_t x, int64_t y, int64_t w, int64_t h, const term::BorderSet& b,
                               term::Style style) {
  const int64_t right = x + w - 1, bottom = y + h - 1;
  for (int64_t i = x; i <= right; ++i) {
    SetCell(i, y, widgets::StyledCell(b.Horizontal, style));
    SetCell(i, bottom, widgets::StyledCell(b.Horizontal, style));
  }
  for (int64_t j = y; j <= bottom; ++j) {
    SetCell(x, j, widgets::StyledCell(b.Vertical, style));
    SetCell(right, j, widgets::StyledCell(b.Vertical, style));
  }
  // Corners go last, as both loops above also write the corner cells.
  SetCell(x, y, widgets::StyledCell(b.TopLeft, style));
  SetCell(right, y, widgets::StyledCell(b.TopRight, style));
  SetCell(x, bottom, widgets::StyledCell(b.BottomLeft, style));
  SetCell(right, bottom, widgets::StyledCell(b.BottomRight, style));
}

void RenderSurface::ClearRect(int64_t x, int64_t y, int64_t w, int64_t h, term::Style style) {
  widgets::ClampedRect c = widgets::ClampRectToBounds({x, y, w, h}, 0, 0, clip_.W, clip_.H);
  if (!c.Ok) return;
  const term::Cell blank = widgets::StyledCell(U' ', style);
  for (int64_t j = c.R.Y; j < c.R.Y + c.R.H; ++j) fillRun(c.R.X, j, c.R.W, blank);
}

void RenderSurface::Fill(const term::Cell& c) {
  for (int64_t y = 0; y < clip_.H; ++y) fillRun(0, y, clip_.W, c);
}

void RenderSurface::fillRun(int64_t x, int64_t y, int64_t n, const term::Cell& c) {
  int64_t from = 0;
  term::Cell* dst = nullptr;
  if (const int64_t k = visibleRun(x, y, n, &from, &dst); k > 0) std::fill_n(dst, k, c);
}

namespace {

// One axis of Sub: the requested span [start, start+len) cut to [pstart, pstart+plen).
void cutAxis(int64_t pstart, int64_t plen, int64_t start, int64_t len, int64_t* outStart, int64_t* outLen) {
  int64_t lo = std::max(pstart, start);
  int64_t hi = std::min(pstart + plen, start + len);
  *outStart = lo;
  *outLen = std::max<int64_t>(0, hi - lo);
}

}  // namespace

// The child's origin is the cut rectangle, not the requested one: with a parent at X 5, W 10, a
// request of X -2, W 6 covers grid columns 5 to 8, and the child's column 0 is 5.
std::unique_ptr<widgets::Surface> RenderSurface::Sub(widgets::Rect r) {
  widgets::Rect c;
  cutAxis(clip_.X, clip_.W, clip_.X + r.X, r.W, &c.X, &c.W);
  cutAxis(clip_.Y, clip_.H, clip_.Y + r.Y, r.H, &c.Y, &c.H);
  return std::make_unique<RenderSurface>(cells_, c, layer_);
}

std::function<void(uint64_t)> RenderSurface::ImageReleaser() {
  // An empty function cannot be called, so callers must test the result.
  if (layer_ == nullptr) return {};
  image::Layer* layer = layer_;
  // Captures the layer, not the surface, so it may be called after the surface is gone but not
  // after the layer is.
  return [layer](uint64_t id) { layer->Forget(id); };
}

void RenderSurface::PlaceImage(int64_t x, int64_t y, int64_t w, int64_t h, std::shared_ptr<const image::Source> src) {
  if (layer_ == nullptr || !src || src->Pix.empty() || w <= 0 || h <= 0 || src->W <= 0 || src->H <= 0) return;
  const int64_t reqX = clip_.X + x, reqY = clip_.Y + y;
  int64_t vx, vw, vy, vh;
  cutAxis(clip_.X, clip_.W, reqX, w, &vx, &vw);
  cutAxis(clip_.Y, clip_.H, reqY, h, &vy, &vh);
  if (vw <= 0 || vh <= 0) return;
  const int64_t sw = src->W, sh = src->H;
  image::Placement p;
  p.SourceID = src->ID;
  p.PlacementID = 0;  // the layer's next number
  p.Cell = {static_cast<int>(vx), static_cast<int>(vy), static_cast<int>(vw), static_cast<int>(vh)};
  // The source is cropped in proportion to the cut: a 100-pixel image over 10 cells, with 4 cut
  // off on the left, gives MinX = 4 * 100 / 10 = 40.
  p.Src.MinX = static_cast<int>((vx - reqX) * sw / w);
  p.Src.MinY = static_cast<int>((vy - reqY) * sh / h);
  p.Src.MaxX = static_cast<int>((vx + vw - reqX) * sw / w);
  p.Src.MaxY = static_cast<int>((vy + vh - reqY) * sh / h);
  p.Z = 0;
  // src is given away here, so its fields are read above.
  layer_->AddSource(std::move(src));
  layer_->Place(p);
}

// A negative width or height counts as 0 instead of wrapping to a huge size_t.
CellGrid NewCellGrid(int64_t w, int64_t h) {
  return CellGrid(static_cast<size_t>(std::max<int64_t>(h, 0)),
                  std::vector<term::Cell>(static_cast<size_t>(std::max<int64_t>(w, 0)), term::BlankCell()));
}

}  // namespace zuv::ui
