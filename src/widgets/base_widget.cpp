/*
 * Turns a box model into sizes, positions and drawn frames. Margins and padding count in cells,
 * and an enabled border takes one cell on its side. The overhead methods serve measuring,
 * contentOrigin works from the rectangle last set, and the drawing functions use surface
 * coordinates and hand back a sub-surface for the content. If no room is left they return one made
 * from an empty rectangle, so callers test its size.
 */
#include "widgets/base_widget.h"

namespace zuv::widgets {

int64_t BaseWidget::BoxOverheadW() const {
  return Box.MarginLeft + Box.MarginRight + Box.PaddingLeft + Box.PaddingRight + (Box.BorderLeft ? 1 : 0) +
         (Box.BorderRight ? 1 : 0);
}

int64_t BaseWidget::BoxOverheadH() const {
  return Box.MarginTop + Box.MarginBottom + Box.PaddingTop + Box.PaddingBottom + (Box.BorderTop ? 1 : 0) +
         (Box.BorderBottom ? 1 : 0);
}

Point BaseWidget::contentOrigin() const {
  return {rect.X + Box.MarginLeft + Box.PaddingLeft + (Box.BorderLeft ? 1 : 0),
          rect.Y + Box.MarginTop + Box.PaddingTop + (Box.BorderTop ? 1 : 0)};
}

std::unique_ptr<Surface> BaseWidget::RenderBox(Surface& s) { return RenderBoxModel(Box, s); }

std::unique_ptr<Surface> RenderBoxModel(const BoxModel& box, Surface& s) {
  auto [w, h] = s.Size();
  term::Style style = box.Style == 0 ? StyleBorder : box.Style;
  int64_t bx = box.MarginLeft, by = box.MarginTop;
  int64_t bw = w - box.MarginLeft - box.MarginRight, bh = h - box.MarginTop - box.MarginBottom;
  if (bw <= 0 || bh <= 0) return s.Sub({});
  // The flags become 0 or 1 here, so each serves both as a condition and as a border width.
  int64_t t = box.BorderTop, b = box.BorderBottom, l = box.BorderLeft, r = box.BorderRight;
  const term::BorderSet& g = BordersOrDefault(box.Borders);
  // Edges leave out a corner cell only where the adjoining border exists. With left margin 1 and
  // only top and left borders on 10 columns, the line covers columns 2 to 9.
  if (t)
    for (int64_t x = bx + l; x < bx + bw - r; ++x) s.SetCell(x, by, StyledCell(g.Horizontal, style));
  if (b)
    for (int64_t x = bx + l; x < bx + bw - r; ++x) s.SetCell(x, by + bh - 1, StyledCell(g.Horizontal, style));
  if (l)
    for (int64_t y = by + t; y < by + bh - b; ++y) s.SetCell(bx, y, StyledCell(g.Vertical, style));
  if (r)
    for (int64_t y = by + t; y < by + bh - b; ++y) s.SetCell(bx + bw - 1, y, StyledCell(g.Vertical, style));
  if (t && l) s.SetCell(bx, by, StyledCell(g.TopLeft, style));
  if (t && r) s.SetCell(bx + bw - 1, by, StyledCell(g.TopRight, style));
  if (b && l) s.SetCell(bx, by + bh - 1, StyledCell(g.BottomLeft, style));
  if (b && r) s.SetCell(bx + bw - 1, by + bh - 1, StyledCell(g.BottomRight, style));
  // The frame is already drawn at this point, so a box too small for content still shows it.
  int64_t iw = bw - l - r, ih = bh - t - b;
  if (iw <= 0 || ih <= 0) return s.Sub({});
  iw -= box.PaddingLeft + box.PaddingRight;
  ih -= box.PaddingTop + box.PaddingBottom;
  if (iw <= 0 || ih <= 0) return s.Sub({});
  return s.Sub({bx + l + box.PaddingLeft, by + t + box.PaddingTop, iw, ih});
}

std::unique_ptr<Surface> BaseWidget::BorderedInterior(Surface& s) const {
  auto [w, h] = s.Size();
  int64_t iw = w - Box.MarginLeft - Box.MarginRight, ih = h - Box.MarginTop - Box.MarginBottom;
  if (iw > 0 && ih > 0) {
    iw -= (Box.BorderLeft ? 1 : 0) + (Box.BorderRight ? 1 : 0);
    ih -= (Box.BorderTop ? 1 : 0) + (Box.BorderBottom ? 1 : 0);
    if (iw > 0 && ih > 0)
      return s.Sub({Box.MarginLeft + (Box.BorderLeft ? 1 : 0), Box.MarginTop + (Box.BorderTop ? 1 : 0), iw, ih});
  }
  return s.Sub({});
}

}  // namespace zuv::widgets
