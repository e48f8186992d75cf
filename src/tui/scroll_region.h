// Scrolling with the terminal's own operations: when the wanted frame holds rows the
// terminal already shows a few rows higher or lower, a scroll region with delete or
// insert line moves them there, and only what is still different is drawn.
#pragma once

#include <optional>
#include <string>

#include "tui/cell_buffer.h"
#include "tui/frame_diff.h"

namespace zuv::tui {

// Rows top … bottom (inclusive) move up by k rows (k > 0) or down by −k.
struct RowShift {
  int top = 0;
  int bottom = 0;
  int k = 0;
  friend bool operator==(const RowShift&, const RowShift&) = default;
};

// The style the terminal should have while it erases: the background most blanks of
// back want when the terminal erases with the current background (bce), else the
// default, which every terminal erases with once it is set.
Style EraseFill(const CellBuffer& back, bool bce);

// The shift of the shown rows (front) that makes the most changed rows of the wanted
// ones (back) right, as changes found them; none when it saves too few rows or would
// move a locked one. Rows are hashed with the hashes changes keeps.
std::optional<RowShift> FindRowShift(const CellBuffer& front, const CellBuffer& back, RowChanges& changes);

// Whether drawing over the shifted rows, those it uncovers being blanks of fill, costs
// less than drawing the differences in place, region sequences included.
bool ShiftPays(const CellBuffer& front, const CellBuffer& back, const RowChanges& changes, const RowShift& s,
               const Style& fill);

// Appends the sequences of the shift and applies it to front; the rows it uncovers
// become blanks of fill, the style the caller gave the terminal before. back tells
// which rows hold images; t is the terminal's cursor before and after.
void ApplyRowShift(std::string& out, CellBuffer& front, const CellBuffer& back, const RowShift& s, const Style& fill,
                   TermState& t);

}  // namespace zuv::tui
