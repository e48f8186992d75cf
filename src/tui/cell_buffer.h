// A grid of cells holding grapheme text, display width and style. A double-width
// cluster occupies its cell and a continuation cell (width 0) to its right.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/style.h"

namespace zuv::tui {

struct Cell {
  std::string text = " ";  // empty in a continuation cell
  Style style;
  uint8_t width = 1;  // 0 for the right half of a double-width cell
  bool locked = false;
  bool SameLook(const Cell& o) const { return width == o.width && text == o.text && style == o.style; }
};

// A space whose look is its background alone: nothing it carries shows on a blank
// (no underline, reverse or strike-through, no link).
inline bool PlainBlank(const Cell& c) {
  return c.width == 1 && c.text == " " && c.style.underline == Underline::None &&
         (c.style.attrs & (AttrReverse | AttrStrikeThrough)) == 0 && !c.style.link;
}

// The same on screen: equal cells, or plain blanks on one background.
inline bool LooksSame(const Cell& a, const Cell& b) {
  return a.SameLook(b) || (PlainBlank(a) && PlainBlank(b) && a.style.bg == b.style.bg);
}

class CellBuffer {
 public:
  CellBuffer() = default;
  CellBuffer(int width, int height) { Resize(width, height); }

  // Keeps the overlapping content; new cells are blank.
  void Resize(int width, int height);
  int Width() const { return w_; }
  int Height() const { return h_; }

  // Puts the first grapheme cluster of text at (x, y); returns the rest of the text and
  // the cluster's width. Positions outside draw nothing. A double-width cluster that
  // does not fit before the right edge is drawn as a blank.
  std::pair<std::string_view, int> Put(int x, int y, std::string_view text, const Style& st);

  // nullptr outside the grid.
  const Cell* At(int x, int y) const;
  Cell* At(int x, int y);

  // Blanks every cell with the style.
  void Fill(const Style& st);
  void Lock(int x, int y, int w, int h, bool lock);

 private:
  void Blank(int x, int y);
  int w_ = 0;
  int h_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace zuv::tui
