// Plain geometry records: rectangles in screen cells and the box decoration.
#pragma once

#include <cstdint>

#include "term/style.h"

namespace zuv::widgets {

// Absolute screen cells; a width or height of 0 or less is empty.
struct Rect {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  int64_t H = 0;
  bool Contains(int64_t x, int64_t y) const { return X <= x && x < X + W && Y <= y && y < Y + H; }
  bool Empty() const { return W <= 0 || H <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The rectangle clamped to [minX, maxX) × [minY, maxY); ok is false (and the rectangle
// zero) when the input or the result is empty.
struct ClampedRect {
  Rect R;
  bool Ok = false;
};
ClampedRect ClampRectToBounds(Rect r, int64_t minX, int64_t minY, int64_t maxX, int64_t maxY);

// The overlap of two rectangles, or the zero rectangle when it is empty.
Rect intersectRects(Rect a, Rect b);

// Visible local range [Start, End) on one axis of a sub-surface of size n at offset o
// in a parent of size p.
struct Span {
  int64_t Start = 0;
  int64_t End = 0;
};
Span subSurfaceBounds(int64_t n, int64_t p, int64_t o);

// Margins outside the border, padding inside it; a set border flag is one cell.
struct BoxModel {
  bool BorderTop = false;
  bool BorderBottom = false;
  bool BorderLeft = false;
  bool BorderRight = false;
  int64_t PaddingTop = 0;
  int64_t PaddingBottom = 0;
  int64_t PaddingLeft = 0;
  int64_t PaddingRight = 0;
  int64_t MarginTop = 0;
  int64_t MarginBottom = 0;
  int64_t MarginLeft = 0;
  int64_t MarginRight = 0;
  term::BorderSet Borders{};  // first glyph 0: not given, the single-line set is used
  term::Style Style = 0;      // 0: the border style, 11
  friend bool operator==(const BoxModel&, const BoxModel&) = default;
};

// The set, or the single-line set when it is not given.
inline const term::BorderSet& BordersOrDefault(const term::BorderSet& b) {
  return b.Horizontal == 0 ? term::SingleBorderSet : b;
}

inline constexpr term::Style StyleBorder = 11;
inline constexpr term::Style StyleBorderActive = 12;

}  // namespace zuv::widgets
