// For tests: a surface that forwards to a render surface, counting single cells, runs
// and cleared rectangles, so that a test can tell how a widget writes its own cells.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "ui/surface/surface.h"

namespace zuv::ui::testing {

class CountingSurface : public widgets::Surface {
 public:
  explicit CountingSurface(RenderSurface& to) : to_(to) {}
  widgets::Extent Size() const override { return to_.Size(); }
  widgets::Point Origin() const override { return to_.Origin(); }
  void SetCell(int64_t x, int64_t y, const term::Cell& c) override {
    ++singles;
    to_.SetCell(x, y, c);
  }
  void SetCells(int64_t x, int64_t y, const term::Cell* cells, int64_t n) override {
    ++runs;
    to_.SetCells(x, y, cells, n);
  }
  int64_t DrawText(int64_t x, int64_t y, std::string_view text, int64_t limit, term::Style style) override {
    return to_.DrawText(x, y, text, limit, style);
  }
  void DrawBorder(int64_t x, int64_t y, int64_t w, int64_t h, const term::BorderSet& b,
                  term::Style st) override {
    to_.DrawBorder(x, y, w, h, b, st);
  }
  void ClearRect(int64_t x, int64_t y, int64_t w, int64_t h, term::Style style) override {
    ++clears;
    to_.ClearRect(x, y, w, h, style);
  }
  void Fill(const term::Cell& c) override { to_.Fill(c); }
  // What is drawn through a sub-surface is not counted.
  std::unique_ptr<widgets::Surface> Sub(widgets::Rect r) override { return to_.Sub(r); }
  int64_t singles = 0, runs = 0, clears = 0;

 private:
  RenderSurface& to_;
};

}  // namespace zuv::ui::testing
