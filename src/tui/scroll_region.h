// Scrolling with the terminal's own operations: when the wanted frame holds rows the
// terminal already shows a few rows higher or lower, a scroll region with delete or
// insert line moves them there, and only what is still different is drawn.
#pragma once

#include <optional>
#include <string>

#include "tui/cell_buffer.h"

namespace zuv::tui {

// Rows top … bottom (inclusive) move up by k rows (k > 0) or down by −k.
struct RowShift {
  int top = 0;
  int bottom = 0;
  int k = 0;
  friend bool operator==(const RowShift&, const RowShift&) = default;
};

// The shift of the shown rows (front) that leaves the fewest cells to draw for the
// wanted ones (back); none when no shift beats drawing the differences in place.
std::optional<RowShift> FindRowShift(const CellBuffer& front, const CellBuffer& back);

// Appends the sequences of the shift and applies it to front; the rows it uncovers
// are marked unknown, so the next difference draws them.
void ApplyRowShift(std::string& out, CellBuffer& front, const RowShift& s);

}  // namespace zuv::tui
