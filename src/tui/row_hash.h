// Hashes of a buffer's rows over any run of columns, kept while the rows are unwritten:
// the shift search compares every row of two frames each frame, and most rows are the
// same as the frame before.
#pragma once

#include <cstdint>
#include <vector>

#include "tui/cell_buffer.h"

namespace zuv::tui {

class RowHashes {
 public:
  // The hash of cells x0 … x1 (inclusive, x0 ≤ x1) of row y of b; cells that look the
  // same hash the same, wherever the run starts. Rehashes the row when b wrote it since.
  uint64_t Range(const CellBuffer& b, int y, int x0, int x1);

  // Row y of dst was just made a copy of row y of src, a buffer of the same size: its
  // hashes are those of src's row, when from holds them.
  void Take(const RowHashes& from, const CellBuffer& src, const CellBuffer& dst, int y);

  // Which rows of b have their hashes, for MoveRows.
  std::vector<uint8_t> Known(const CellBuffer& b) const;
  // Rows top … bottom of b were just moved up by k rows (down by −k); known is what
  // Known said before. Moved rows keep their hashes; those uncovered are hashed again.
  void MoveRows(const CellBuffer& b, int top, int bottom, int k, const std::vector<uint8_t>& known);

  size_t hashed = 0;  // rows hashed so far, for tests

 private:
  // Whether these are b's hashes.
  bool Of(const CellBuffer& b) const {
    return b.Id() == id_ && b.Width() == width_ && seen_.size() == static_cast<size_t>(b.Height());
  }
  // Forgets every row unless these are b's hashes.
  void Follow(const CellBuffer& b);

  uint64_t id_ = 0;
  int width_ = -1;
  std::vector<uint64_t> seen_;    // the version each row was hashed at
  std::vector<uint64_t> prefix_;  // per row, width_ + 1 prefix hashes
  std::vector<uint64_t> power_;   // kBase to the power of 0 … width_
};

}  // namespace zuv::tui
