/*
 * Stores the grid row by row and keeps double-width cells paired with their continuation: Put and
 * Resize blank whichever half would be orphaned. Writes to a row raise its version, either through
 * the writable At or by calling Touch, and Resize takes a new Id instead.
 */
#include "tui/cell_buffer.h"

#include <algorithm>
#include <atomic>

#include "textwidth/textwidth.h"

namespace zuv::tui {

// Relaxed order is enough, since only uniqueness matters. Counting starts at 1, so 0 is not handed
// out at the start.
uint64_t CellBuffer::FreshId::Next() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void CellBuffer::Resize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  // The row stride changes with the width, so cells must move: (1, 1) is index 5 at width 4 but
  // index 4 at width 3.
  std::vector<Cell> next(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < std::min(height, h_); ++y)
    for (int x = 0; x < std::min(width, w_); ++x)
      next[static_cast<size_t>(y) * width + x] = std::move(cells_[static_cast<size_t>(y) * w_ + x]);
  cells_ = std::move(next);
  w_ = width;
  h_ = height;
  versions_.resize(static_cast<size_t>(height));
  id_ = FreshId();
  // A wide cell cut by the new right edge loses its continuation: blank it.
  for (int y = 0; y < h_ && w_ > 0; ++y) {
    Cell& last = *At(w_ - 1, y);
    if (last.width == 2) {
      last.text = " ";
      last.width = 1;
    }
    Cell& first = *At(0, y);
    if (first.width == 0) {
      first.text = " ";
      first.width = 1;
    }
  }
}

void CellBuffer::Blank(int x, int y) {
  Cell* c = At(x, y);
  if (!c) return;
  c->text = " ";
  c->width = 1;
}

std::pair<std::string_view, int> CellBuffer::Put(int x, int y, std::string_view text, const Style& st) {
  std::string_view cluster = " ";
  std::string_view rest;
  if (!text.empty()) {
    size_t end = textwidth::NextClusterEnd(text, 0);
    cluster = text.substr(0, end);
    rest = text.substr(end);
  }
  int w = textwidth::ClusterWidth(cluster);
  Cell* c = At(x, y);
  // The cluster is consumed even when nothing is drawn, so a caller looping over text still
  // advances.
  if (!c) return {rest, w};
  if (w == 2 && x + 1 >= w_) {
    cluster = " ";
    w = 1;
  }
  // Never leave half of a double-width cell behind.
  if (c->width == 0) Blank(x - 1, y);
  // Both neighbour checks need the old width, so they come before it is overwritten.
  if (c->width == 2) Blank(x + 1, y);
  c->text.assign(cluster);
  c->style = st;
  c->width = static_cast<uint8_t>(w);
  if (w == 2) {
    Cell* right = At(x + 1, y);
    // The edge check above guarantees that right exists. If it began another wide cell, that
    // cell's continuation at x + 2 is now orphaned.
    if (right->width == 2) Blank(x + 2, y);
    right->text.clear();
    right->style = st;
    right->width = 0;
  }
  return {rest, w};
}

void CellBuffer::Fill(const Style& st) {
  for (int y = 0; y < h_; ++y) Touch(y);
  for (Cell& c : cells_) {
    c.text = " ";
    c.width = 1;
    c.style = st;
  }
}

void CellBuffer::Lock(int x, int y, int w, int h, bool lock) {
  for (int yy = std::max(0, y); yy < std::min(h_, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(w_, x + w); ++xx) At(xx, yy)->locked = lock;
}

}  // namespace zuv::tui
