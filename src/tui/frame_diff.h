// What the screen writes to turn the frame the terminal shows into the wanted one: a
// clear or a row shift when they pay, then the cells that look different, with blank
// runs erased and short unchanged gaps written through instead of jumped over.
#pragma once

#include <string>

#include "tui/cell_buffer.h"

namespace zuv::tui {

struct FrameDiffOptions {
  bool full = false;        // the terminal's content is unknown: clear it first
  bool true_color = false;
  bool bce = false;         // erasing takes the current background
};

// Where the terminal's cursor is after the frame; x −1 when unknown.
struct CursorAt {
  int x = -1;
  int y = -1;
};

// Appends the sequences to out and makes front equal in look to back.
CursorAt AppendFrameDiff(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o);

void AppendCup(std::string& out, int x, int y);

}  // namespace zuv::tui
