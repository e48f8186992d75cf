// One cell as a renderer wants it drawn, and the drawing contract renderers use.
#pragma once

#include <string>
#include <utility>

#include "term/style.h"

namespace zuv::term {

struct Cell {
  char32_t Ch = 0;    // used when Text is empty
  std::string Text{}; // a whole grapheme cluster of more than one code point
  term::Style Style = 0;
  term::Style BgStyle = 0;  // 0: none; else a slot whose background replaces the cell's
  term::Style UlStyle = 0;  // 0: none; else a slot that supplies an underline
  bool Underline = false;
  bool Bold = false;
  bool Direct = false;  // use Fg, Bg and Attrs alone
  DirectColor Fg{};
  DirectColor Bg{};
  CellAttr Attrs = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A blank cell: a space in the default style.
inline Cell BlankCell() {
  Cell c;
  c.Ch = U' ';
  return c;
}

class Screen {
 public:
  virtual ~Screen() = default;
  virtual void Clear() = 0;
  virtual void HideCursor() = 0;
  virtual void SetCell(int x, int y, const Cell& c) = 0;
  virtual void SetCursorStyle(CursorStyle cs) = 0;
  virtual void Show() = 0;
  virtual void ShowCursor(int x, int y) = 0;
  virtual std::pair<int, int> Size() = 0;
};

}  // namespace zuv::term
