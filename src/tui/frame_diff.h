// What the screen writes to turn the frame the terminal shows into the wanted one: a
// clear or a row shift when they pay, then the cells that look different, with blank
// runs erased and short unchanged gaps written through instead of jumped over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tui/cell_buffer.h"
#include "tui/row_hash.h"

namespace zuv::tui {

struct FrameDiffOptions {
  bool full = false;        // the terminal's content is unknown: clear it first
  bool true_color = false;
  bool bce = false;         // erasing takes the current background
  bool rep = false;         // CSI n b repeats the character just written
  int cursor_y = -1;        // the cursor's row after the frame; −1 when hidden
};

// What is known of the terminal between writes: the style in force and where the
// cursor is (x or y −1 when unknown).
struct TermState {
  std::optional<Style> style;
  int x = -1;
  int y = -1;
};

// Which cells of two frames of one size look different, worked out once a frame for
// the shift search and the writer alike. Kept from one frame to the next, it compares
// again only the rows either buffer wrote since.
struct RowChanges {
  int width = 0;
  std::vector<uint8_t> differs;  // a cell's flag, row after row: 1 where the looks differ
  std::vector<int> first;        // a row's first differing column; width when none
  std::vector<int> last;         // a row's last differing column; −1 when none
  std::vector<uint8_t> locked;   // a row holds a locked cell in either frame
  size_t compared = 0;           // rows compared so far, for tests

  // Compares the rows written since the last comparison of these two buffers, or all
  // of them.
  void Update(const CellBuffer& front, const CellBuffer& back);
  void CompareRow(const CellBuffer& front, const CellBuffer& back, int y);
  bool Changed(int y) const { return last[size_t(y)] >= 0; }
  const uint8_t* Differs(int y) const { return differs.data() + size_t(y) * size_t(width); }

  // The shift search's hashes of either buffer's rows, kept the same way.
  RowHashes front_hashes;
  RowHashes back_hashes;

 private:
  // The buffers and row versions the flags were worked out from.
  uint64_t front_id_ = 0;
  uint64_t back_id_ = 0;
  std::vector<uint64_t> front_seen_;
  std::vector<uint64_t> back_seen_;
};

// Appends the shortest move to row y, to any column, on a screen without scroll
// margins, and sets t there.
void MoveToRow(std::string& out, TermState& t, int y);

// Appends the sequences to out and makes front equal in look to back, a buffer of the
// same size; t is the terminal's state before and after.
void AppendFrameDiff(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o,
                     TermState& t);
// The same, with changes kept by the caller from the frame before.
void AppendFrameDiff(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o,
                     TermState& t, RowChanges& changes);

void AppendCup(std::string& out, int x, int y);

// Appends the shortest of the absolute and relative forms that moves the cursor from
// (t.x, t.y) to (x, y) on a screen without scroll margins, and sets t there.
void AppendMove(std::string& out, TermState& t, int x, int y);

}  // namespace zuv::tui
