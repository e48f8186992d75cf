// A grid of cells holding grapheme text, display width and style. A double-width
// cluster occupies its cell and a continuation cell (width 0) to its right.
#pragma once

#include <cstdint>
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
  // The cheap fields first; most texts are one byte.
  bool SameLook(const Cell& o) const {
    return width == o.width && style == o.style && text.size() == o.text.size() &&
           (text.size() == 1 ? text[0] == o.text[0] : text == o.text);
  }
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

  // nullptr outside the grid. The writable forms count as a write to the row.
  const Cell* At(int x, int y) const { return Inside(x, y) ? &cells_[Index(x, y)] : nullptr; }
  Cell* At(int x, int y) {
    if (!Inside(x, y)) return nullptr;
    Touch(y);
    return &cells_[Index(x, y)];
  }
  // The Width() cells of row y, which must be inside the grid.
  const Cell* Row(int y) const { return cells_.data() + Index(0, y); }
  Cell* Row(int y) {
    Touch(y);
    return cells_.data() + Index(0, y);
  }

  // Row y is unchanged since a reader saw this Id and the row's Version. A copy, a
  // resize and a new buffer get a new Id, never one an earlier buffer had.
  uint64_t Id() const { return id_.value; }
  uint64_t Version(int y) const { return versions_[static_cast<size_t>(y)]; }

  // Blanks every cell with the style.
  void Fill(const Style& st);
  void Lock(int x, int y, int w, int h, bool lock);

 private:
  void Blank(int x, int y);
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  size_t Index(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x); }
  void Touch(int y) { ++versions_[static_cast<size_t>(y)]; }

  // Taken afresh when copied, so two buffers never share one.
  struct FreshId {
    FreshId() : value(Next()) {}
    FreshId(const FreshId&) : value(Next()) {}
    FreshId& operator=(const FreshId&) {
      value = Next();
      return *this;
    }
    static uint64_t Next();
    uint64_t value;
  };

  int w_ = 0;
  int h_ = 0;
  std::vector<Cell> cells_;
  std::vector<uint64_t> versions_;  // of each row, counting writes
  FreshId id_;
};

}  // namespace zuv::tui
