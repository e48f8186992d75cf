// What the screen writes to turn the frame the terminal shows into the wanted one: a
// clear or a row shift when they pay, then the cells that look different, with blank
// runs erased and short unchanged gaps written through instead of jumped over.
#pragma once

#include <optional>
#include <string>

#include "tui/cell_buffer.h"

namespace zuv::tui {

struct FrameDiffOptions {
  bool full = false;        // the terminal's content is unknown: clear it first
  bool true_color = false;
  bool bce = false;         // erasing takes the current background
  int cursor_y = -1;        // the cursor's row after the frame; −1 when hidden
};

// What is known of the terminal between writes: the style in force and where the
// cursor is (x or y −1 when unknown).
struct TermState {
  std::optional<Style> style;
  int x = -1;
  int y = -1;
};

// Appends the shortest move to row y, to any column, on a screen without scroll
// margins, and sets t there.
void MoveToRow(std::string& out, TermState& t, int y);

// Appends the sequences to out and makes front equal in look to back, a buffer of the
// same size; t is the terminal's state before and after.
void AppendFrameDiff(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o,
                     TermState& t);

void AppendCup(std::string& out, int x, int y);

// Appends the shortest of the absolute and relative forms that moves the cursor from
// (t.x, t.y) to (x, y) on a screen without scroll margins, and sets t there.
void AppendMove(std::string& out, TermState& t, int x, int y);

}  // namespace zuv::tui
