#include "render/renderer.h"

#include <array>
#include <bit>
#include <cstring>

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

void clearGrid(Grid& g) {
  for (auto& row : g) std::memset(static_cast<void*>(row.data()), 0, row.size() * sizeof(term::Cell));
}

}  // namespace

Grid& Renderer::Prepare(int64_t width, int64_t height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (spare_ && static_cast<int64_t>(spare_->size()) == height &&
      (height == 0 || static_cast<int64_t>((*spare_)[0].size()) == width)) {
    clearGrid(*spare_);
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
  curr_ = slot;
  return *curr_;
}

void Renderer::Render(term::Screen& screen) {
  if (curr_) {
    const Grid& cur = *curr_;
    const Grid* old = (prev_ && !prev_->empty()) ? prev_ : nullptr;
    for (size_t y = 0; y < cur.size(); y++) {
      const auto& row = cur[y];
      const std::vector<term::Cell>* oldRow = (old && y < old->size()) ? &(*old)[y] : nullptr;
      // Most rows of a frame are unchanged: one comparison of their bytes skips them.
      if (oldRow && oldRow->size() == row.size() && term::SameCells(oldRow->data(), row.data(), row.size()))
        continue;
      for (size_t x = 0; x < row.size(); x++) {
        if (oldRow && x < oldRow->size() && (*oldRow)[x] == row[x]) continue;
        screen.SetCell(static_cast<int>(x), static_cast<int>(y), row[x]);
      }
    }
  }
  screen.Show();
  Grid* old = prev_;
  prev_ = curr_;
  // Rendering the same grid twice leaves no spare: clearing it would clear the last frame.
  spare_ = (old != curr_) ? old : nullptr;
}

void Renderer::Reset() {
  for (auto& g : grids_) Grid().swap(g);
  prev_ = curr_ = spare_ = nullptr;
}

}  // namespace zuv::render
