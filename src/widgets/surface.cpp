/*
 * Implements the drawing targets and the text helpers that write to them. An off-screen grid owns
 * its cells, while a sub-surface is a window that checks its own size, adds its offset and passes
 * the write to the root. Text and border routines go through SetCell, so clipping stays with the
 * target. Nested windows are made directly on the root with summed offsets, and they hold the root
 * as a plain pointer, so the root must outlive them.
 */
#include "widgets/surface.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/text.h"
#include "term/screen_text.h"
#include "textwidth/textwidth.h"

namespace zuv::widgets {
namespace {

// A running total that is added to and not reduced when a surface is destroyed. Relaxed order is
// enough because no other data depends on it.
std::atomic<int64_t> g_cells_allocated{0};

term::Cell Blank(term::Style style) {
  term::Cell c;
  c.Ch = U' ';
  c.Style = style;
  return c;
}

// Adds but stops at the int64_t limits, since signed overflow is undefined. The tests subtract
// from the limit so that they can't overflow themselves.
int64_t SatAdd(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}

}  // namespace

// Clips r to the box from min up to but not including max. For {-3, 8, 5, 5} in a 10 by 10 box,
// right is 2 and bottom goes from 13 to 10, giving {0, 8, 2, 2}. An empty result has Ok false, so
// callers test Ok before using R.
ClampedRect ClampRectToBounds(Rect r, int64_t minX, int64_t minY, int64_t maxX, int64_t maxY) {
  if (r.W <= 0 || r.H <= 0 || maxX <= minX || maxY <= minY) return {};
  int64_t right = SatAdd(r.X, r.W), bottom = SatAdd(r.Y, r.H);
  int64_t left = std::max(r.X, minX), top = std::max(r.Y, minY);
  right = std::min(right, maxX);
  bottom = std::min(bottom, maxY);
  if (right <= left || bottom <= top) return {};
  return {Rect{left, top, right - left, bottom - top}, true};
}

// Rects that merely touch share no cell and give an empty rect. {0, 0, 5, 5} and {3, 2, 5, 5} meet
// in {3, 2, 2, 3}.
Rect intersectRects(Rect a, Rect b) {
  int64_t x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
  int64_t x1 = std::min(SatAdd(a.X, a.W), SatAdd(b.X, b.W));
  int64_t y1 = std::min(SatAdd(a.Y, a.H), SatAdd(b.Y, b.H));
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Along one axis, gives the part of a window of n cells at offset o that lies on a root of p
// cells, in the window's own coordinates. With n 5 and p 10, offset 8 gives 0 to 2 and offset -2
// gives 2 to 5.
Span subSurfaceBounds(int64_t n, int64_t p, int64_t o) {
  if (n <= 0 || p <= 0 || o >= p) return {};
  if (o >= 0) return {0, std::min(n, p - o)};
  // This must come before the negation below: it also catches the lowest int64_t, which has no
  // positive counterpart.
  if (o <= -n) return {};
  return {-o, std::min(n, SatAdd(p, -o))};
}

std::u32string DecodeRunes(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is enough room for the result.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int len = 1;
    int32_t r = base::DecodeRune(text, i, &len);
    out.push_back(r < 0 ? U'\uFFFD' : static_cast<char32_t>(r));
    // len starts at 1 before each decode, so a bad byte is stepped over and the loop moves on.
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string EncodeRunes(std::u32string_view runes) {
  std::string out;
  for (char32_t r : runes) base::AppendRune(out, static_cast<int32_t>(r));
  return out;
}

term::Cell StyledCell(char32_t ch, term::Style style) {
  term::Cell c;
  c.Ch = ch;
  c.Style = style;
  return c;
}

int64_t drawTextWidthAware(Surface& s, int64_t width, int64_t x, int64_t y, std::string_view text,
                           int64_t limit, term::Style style) {
  // limit is a column on the surface, not a count of cells: starting at 5 with limit 8 leaves room
  // for three narrow characters.
  int64_t lim = (limit > 0 && limit < width) ? limit : width;
  // A negative x is allowed. The columns left of 0 are still walked, and SetCell drops them, so
  // the visible rest lands in the right place.
  int64_t col = x;
  for (size_t i = 0; i < text.size();) {
    if (col >= lim) break;
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t r;
    int len = 1;
    if (b < 0x80) {
      r = b;
    } else {
      int32_t d = base::DecodeRune(text, i, &len);
      r = d < 0 ? U'\uFFFD' : static_cast<char32_t>(d);
    }
    i += static_cast<size_t>(len);
    // A code point of width 0 still takes one column here, unlike in drawLabelClipped, which keeps
    // marks in the cell of their base.
    int64_t w = textwidth::Rune(r) > 1 ? 2 : 1;
    // col is below lim, so this happens only when a wide character has a single column left. A
    // blank in the same style fills it, and the returned column equals lim.
    if (col + w > lim) {
      s.SetCell(col, y, Blank(style));
      return col + 1;
    }
    s.SetCell(col, y, StyledCell(r, style));
    col += w;
  }
  return col;
}

void drawBorderCells(Surface& s, int64_t x, int64_t y, int64_t w, int64_t h, const term::BorderSet& b,
                     term::Style style) {
  // Below two cells a side, opposite corners would fall on the same cell.
  if (w < 2 || h < 2) return;
  s.SetCell(x, y, StyledCell(b.TopLeft, style));
  s.SetCell(x + w - 1, y, StyledCell(b.TopRight, style));
  s.SetCell(x, y + h - 1, StyledCell(b.BottomLeft, style));
  s.SetCell(x + w - 1, y + h - 1, StyledCell(b.BottomRight, style));
  // The edges run between the corners, so the corner cells written above are kept.
  for (int64_t i = x + 1; i <= x + w - 2; ++i) {
    s.SetCell(i, y, StyledCell(b.Horizontal, style));
    s.SetCell(i, y + h - 1, StyledCell(b.Horizontal, style));
  }
  for (int64_t j = y + 1; j <= y + h - 2; ++j) {
    s.SetCell(x, j, StyledCell(b.Vertical, style));
    s.SetCell(x + w - 1, j, StyledCell(b.Vertical, style));
  }
}

// Sub-surface.

void SubSurface::SetCell(int64_t x, int64_t y, const term::Cell& c) {
  // The window's own size is checked first, because a cell outside it may still lie on the root
  // and belong to a neighbour.
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  // A wide character in the last column would cover the neighbour's first cell.
  if (x + 1 == w_ && term::DrawsWide(c)) {
    term::Cell blank = c;
    blank.Ch = U' ';
    // Text has to go as well as Ch, since a reader such as RowText takes Text first when it is
    // set.
    blank.Text.clear();
    root_->SetCell(off_x_ + x, off_y_ + y, blank);
    return;
  }
  root_->SetCell(off_x_ + x, off_y_ + y, c);
}

int64_t SubSurface::DrawText(int64_t x, int64_t y, std::string_view text, int64_t limit, term::Style style) {
  return drawTextWidthAware(*this, w_, x, y, text, limit, style);
}

void SubSurface::DrawBorder(int64_t x, int64_t y, int64_t w, int64_t h, const term::BorderSet& b,
                            term::Style style) {
  drawBorderCells(*this, x, y, w, h, b, style);
}

void SubSurface::ClearRect(int64_t x, int64_t y, int64_t w, int64_t h, term::Style style) {
  Extent root = root_->Size();
  Span xs = subSurfaceBounds(w_, root.W, off_x_);
  Span ys = subSurfaceBounds(h_, root.H, off_y_);
  // x and y are local, so the box is the visible part of the window in local coordinates. This
  // also bounds the loops: a 100 by 100 window with two cells on the root visits at most two.
  ClampedRect c = ClampRectToBounds({x, y, w, h}, xs.Start, ys.Start, xs.End, ys.End);
  if (!c.Ok) return;
  term::Cell blank = Blank(style);
  for (int64_t j = c.R.Y; j < c.R.Y + c.R.H; ++j)
    for (int64_t i = c.R.X; i < c.R.X + c.R.W; ++i) SetCell(i, j, blank);
}

void SubSurface::Fill(const term::Cell& c) {
  // Only the part that lies on the root can be written.
  Extent root = root_->Size();
  Span xs = subSurfaceBounds(w_, root.W, off_x_);
  Span ys = subSurfaceBounds(h_, root.H, off_y_);
  for (int64_t j = ys.Start; j < ys.End; ++j)
    for (int64_t i = xs.Start; i < xs.End; ++i) SetCell(i, j, c);
}

std::unique_ptr<Surface> SubSurface::Sub(Rect r) {
  // The child hangs on the root, not on this window, so its offset is the sum of both and its size
  // is not cut to the parent's.
  return std::make_unique<SubSurface>(root_, Rect{SatAdd(off_x_, r.X), SatAdd(off_y_, r.Y), r.W, r.H});
}

std::unique_ptr<Surface> PlacingSubSurface::Sub(Rect r) {
  Point o = Origin();
  // Without this override a nested window would be a plain SubSurface and lose the ability to
  // place images.
  return std::make_unique<PlacingSubSurface>(Root(), placer_, Rect{SatAdd(o.X, r.X), SatAdd(o.Y, r.Y), r.W, r.H});
}

// Off-screen grid.

VirtualSurface::VirtualSurface(int64_t w, int64_t h) : w_(std::max<int64_t>(w, 0)), h_(std::max<int64_t>(h, 0)) {
  // If one side is 0 the other becomes 0 too, so Size reports 0 by 0 for a grid without cells.
  if (w_ == 0 || h_ == 0) w_ = h_ = 0;
  cells_.assign(static_cast<size_t>(w_ * h_), Blank(0));
  g_cells_allocated.fetch_add(w_ * h_, std::memory_order_relaxed);
}

int64_t VirtualCellsAllocated() { return g_cells_allocated.load(std::memory_order_relaxed); }

void VirtualSurface::SetCell(int64_t x, int64_t y, const term::Cell& c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  term::Cell& dst = cells_[static_cast<size_t>(y * w_ + x)];
  // The cell is stored before the width check, so the branch for a missing second column can turn
  // the stored copy into a blank while keeping its style.
  dst = c;
  if (!term::DrawsWide(c)) return;
  // Its second half holds no character, as on the screen's grid; without room it is a blank.
  if (x + 1 < w_) {
    cells_[static_cast<size_t>(y * w_ + x + 1)] = term::Cell{};
  } else {
    dst.Ch = U' ';
    dst.Text.clear();
  }
}

const term::Cell* VirtualSurface::CellAt(int64_t x, int64_t y) const {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return nullptr;
  // No method resizes cells_ after construction, so the pointer stays usable, but later draws
  // change what it points to.
  return &cells_[static_cast<size_t>(y * w_ + x)];
}

int64_t VirtualSurface::DrawText(int64_t x, int64_t y, std::string_view text, int64_t limit, term::Style style) {
  return drawTextWidthAware(*this, w_, x, y, text, limit, style);
}

void VirtualSurface::DrawBorder(int64_t x, int64_t y, int64_t w, int64_t h, const term::BorderSet& b,
                                term::Style style) {
  drawBorderCells(*this, x, y, w, h, b, style);
}

void VirtualSurface::ClearRect(int64_t x, int64_t y, int64_t w, int64_t h, term::Style style) {
  // Clipping up front keeps the direct indexing below in range, as it bypasses the check in
  // SetCell.
  ClampedRect c = ClampRectToBounds({x, y, w, h}, 0, 0, w_, h_);
  if (!c.Ok) return;
  term::Cell blank = Blank(style);
  for (int64_t j = c.R.Y; j < c.R.Y + c.R.H; ++j)
    for (int64_t i = c.R.X; i < c.R.X + c.R.W; ++i) cells_[static_cast<size_t>(j * w_ + i)] = blank;
}

void VirtualSurface::Fill(const term::Cell& c) { std::fill(cells_.begin(), cells_.end(), c); }

std::unique_ptr<Surface> VirtualSurface::Sub(Rect r) { return std::make_unique<SubSurface>(this, r); }

std::string VirtualSurface::RowText(int64_t y) const {
  std::string out;
  for (int64_t x = 0; x < w_; ++x) {
    const term::Cell* c = CellAt(x, y);
    // A row outside the grid ends the loop at once and gives an empty string.
    if (!c) break;
    if (!c->Text.empty())
      out += c->Text;
    else
      base::AppendRune(out, static_cast<int32_t>(c->Ch == 0 ? U' ' : c->Ch));
  }
  return out;
}

// Text helpers.

int64_t drawLabelClipped(Surface& s, int64_t x, int64_t y, int64_t maxX, std::string_view text,
                         term::Style style) {
  // The full width is measured first because the ellipsis is wanted only when something will be
  // cut, and that must be known before the last cell that fits is drawn.
  int64_t endX = x + textwidth::GraphemeWidth(text);
  bool clipped = maxX < endX;
  int64_t c = x;
  for (textwidth::Graphemes g(text); g.Next();) {
    std::string cluster(g.Text());
    int64_t w = g.RawWidth();
    if (w == 0) {
      // A lone mark gets a dotted circle to sit on.
      cluster = "\u25CC" + cluster;
      w = 1;
    }
    // The ellipsis replaces the cluster that would reach or pass maxX. For "abcdef" with maxX 4, c
    // is 3 at the d, so the row reads "abc…" and 4 is returned. A wide cluster starting at column
    // 1 with maxX 2 is replaced in the same way.
    if (clipped && c < maxX && maxX <= c + w) {
      s.SetCell(c, y, StyledCell(U'\u2026', style));
      return c + 1;
    }
    // Also covers a label starting at or past maxX, where the test above fails and nothing is
    // written.
    if (c + w > maxX) return c;
    term::Cell cell;
    int len = 1;
    int32_t first = base::DecodeRune(cluster, 0, &len);
    cell.Ch = first < 0 ? U'\uFFFD' : static_cast<char32_t>(first);
    // A cluster of one code point is fully held by Ch; Text is set only when more code points
    // follow the first.
    if (static_cast<size_t>(len) < cluster.size()) cell.Text = cluster;
    cell.Style = style;
    s.SetCell(c, y, cell);
    c += w;
  }
  return c;
}

int64_t drawRunesClipped(Surface& s, int64_t x, int64_t y, int64_t maxX, const std::u32string& runes,
                         term::Style style) {
  int64_t endX = x + textwidth::Runes(std::span<const char32_t>(runes.data(), runes.size()));
  bool clipped = maxX < endX;
  int64_t c = x;
  for (size_t i = 0; i < runes.size(); ++i) {
    int64_t w = textwidth::Rune(runes[i]) > 1 ? 2 : 1;
    bool last = i + 1 == runes.size();
    // For widths 1, 1, 2 and maxX 3, the wide character at column 2 would end at 4, so the
    // ellipsis goes there and 3 is returned. The exception for the last character matters only
    // when the measured endX exceeds the columns counted in this loop, where zero-width code
    // points take one.
    if (clipped && c < maxX && maxX <= c + w && !(last && c + w == maxX)) {
      s.SetCell(c, y, StyledCell(U'\u2026', style));
      return c + 1;
    }
    if (c + w > maxX) return c;
    s.SetCell(c, y, StyledCell(runes[i], style));
    c += w;
  }
  return c;
}

std::string truncateLabelLeft(std::string_view text, int64_t maxW) {
  int64_t total = textwidth::GraphemeWidth(text);
  // A maxW of 0 or less returns the text whole, so a caller with no room must not rely on this to
  // shorten it.
  if (maxW <= 0 || total <= maxW) return std::string(text);
  int64_t remaining = total;
  // Starting at the end means that when no suffix fits, as with "abcdef" and maxW 1, the result is
  // the ellipsis alone.
  size_t cut = text.size();
  for (textwidth::Graphemes g(text); g.Next();) {
    // Clusters are dropped from the front until the rest fits in maxW - 1, which leaves a cell for
    // the ellipsis. With "abcdef" and 4, remaining goes 6, 5, 4, 3 and the cut falls before the d.
    if (remaining <= maxW - 1) {
      cut = g.Offset();
      break;
    }
    remaining -= std::max(g.Width(), 1);
  }
  return "\u2026" + std::string(text.substr(cut));
}

}  // namespace zuv::widgets
