// Turns a drawn frame into screen writes: only the cells that differ from the frame
// last shown are written, and never the second half of a wide character (a cell with no
// character right of it). Two grids alternate between frames of one size, so steady
// drawing allocates no grid memory.
#pragma once

#include <cstdint>
#include <vector>

#include "term/cell.h"

namespace zuv::render {

using Grid = std::vector<std::vector<term::Cell>>;

class Renderer {
 public:
  // The grid to draw the next frame into, every cell zero-valued: the spare grid when it
  // has the wanted size (cleared unless Render cleared it), else a new one (then also
  // the spare).
  Grid& Prepare(int64_t width, int64_t height);

  // Writes the cells of the current grid that differ from the last frame, shows the
  // screen once, and keeps the current grid as the last frame.
  void Render(term::Screen& screen);

  // Forgets every grid (after a resize), so the next frame is written whole.
  void Reset();

  // Grids allocated so far by Prepare.
  uint64_t GridsAllocated() const { return allocated_; }
  // Grids Prepare had to clear itself, as Render had not cleared them; for tests.
  uint64_t PreparedClears() const { return preparedClears_; }

 private:
  // Three slots; rotating the roles moves pointers, never cells.
  Grid grids_[3];
  Grid* prev_ = nullptr;
  Grid* curr_ = nullptr;
  Grid* spare_ = nullptr;
  bool spareClear_ = false;  // every cell of the spare grid is zero
  uint64_t allocated_ = 0;
  uint64_t preparedClears_ = 0;
};

}  // namespace zuv::render
