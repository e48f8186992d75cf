#include "render/renderer.h"

#include <array>
#include <bit>
#include <cstring>

#include "term/screen_text.h"

namespace zuv::render {

namespace {

// A zero-valued cell is all zero bytes, so a row clears with one memset (a fill with
// Cell{} built the cell on the stack for every element).
constexpr bool zeroCellIsZeroBytes() {
  for (unsigned char b : std::bit_cast<std::array<unsigned char, sizeof(term::Cell)>>(term::Cell{}))
    if (b != 0) return false;
  return true;
}
static_assert(zeroCellIsZeroBytes());

void clearRow(std::vector<term::Cell>& row) {
  std::memset(static_cast<void*>(row.data()), 0, row.size() * sizeof(term::Cell));
}

void clearGrid(Grid& g) {
  for (auto& row : g) clearRow(row);
}

// Whether cell x of the row is the second half of the wide character left of it.
bool secondHalf(const std::vector<term::Cell>& row, size_t x) {
  return x > 0 && x < row.size() && term::NoCharacter(row[x]) && term::DrawsWide(row[x - 1]);
}

// Writes the cells of a row that differ from the row last shown (none: every cell). The
// second half of a wide character is never written: on screen it would cut the
// character. Where it changed, or the character left of it is new, the wide character
// is written again instead; a cell that stops being a second half is written.
void renderRow(term::Screen& screen, int y, const std::vector<term::Cell>& row, const std::vector<term::Cell>* old) {
  bool wroteLeft = false;
  for (size_t x = 0; x < row.size(); x++) {
    const bool inOld = old && x < old->size();
    const bool half = secondHalf(row, x);
    const bool same = inOld && (*old)[x] == row[x] && half == secondHalf(*old, x);
    if (half) {
      if (!same && !wroteLeft) screen.SetCell(static_cast<int>(x - 1), y, row[x - 1]);
      wroteLeft = false;
      continue;
    }
    wroteLeft = !same;
    if (!same) screen.SetCell(static_cast<int>(x), y, row[x]);
  }
}

}  // namespace

Grid& Renderer::Prepare(int64_t width, int64_t height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (spare_ && static_cast<int64_t>(spare_->size()) == height &&
      (height == 0 || static_cast<int64_t>((*spare_)[0].size()) == width)) {
    if (!spareClear_) {
      clearGrid(*spare_);
      preparedClears_++;
    }
    spareClear_ = false;
    curr_ = spare_;
    return *curr_;
  }
  // A grid slot that is neither the last frame nor about to be dropped.
  Grid* slot = nullptr;
  for (auto& g : grids_) {
    if (&g != prev_) {
      slot = &g;
      break;
    }
  }
  *slot = Grid(static_cast<size_t>(height), std::vector<term::Cell>(static_cast<size_t>(width)));
  allocated_++;
  spare_ = slot;
  spareClear_ = false;
  curr_ = slot;
  return *curr_;
}

void Renderer::Render(term::Screen& screen) {
  // The last frame becomes the next frame's grid: each of its rows is cleared right
  // after its comparison, while it is still in the cache, so Prepare need not pass over
  // the whole grid again. Rendering the same grid twice clears nothing.
  Grid* last = (prev_ && prev_ != curr_) ? prev_ : nullptr;
  if (curr_) {
    const Grid& cur = *curr_;
    const Grid* old = (prev_ && !prev_->empty()) ? prev_ : nullptr;
    for (size_t y = 0; y < cur.size(); y++) {
      const auto& row = cur[y];
      std::vector<term::Cell>* oldRow = (old && y < old->size()) ? &(*prev_)[y] : nullptr;
      // Most rows of a frame are unchanged: one comparison of their bytes skips them.
      if (!(oldRow && oldRow->size() == row.size() && term::SameCells(oldRow->data(), row.data(), row.size())))
        renderRow(screen, static_cast<int>(y), row, oldRow);
      if (oldRow && last) clearRow(*oldRow);
    }
  }
  if (last) {
    for (size_t y = curr_ ? curr_->size() : 0; y < last->size(); y++) clearRow((*last)[y]);
  }
  screen.Show();
  Grid* old = prev_;
  prev_ = curr_;
  // Rendering the same grid twice leaves no spare: clearing it would clear the last frame.
  spare_ = (old != curr_) ? old : nullptr;
  spareClear_ = spare_ != nullptr && spare_ == last;
}

void Renderer::Reset() {
  for (auto& g : grids_) Grid().swap(g);
  prev_ = curr_ = spare_ = nullptr;
  spareClear_ = false;
}

}  // namespace zuv::render
