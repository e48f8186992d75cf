// Cells written to a surface: one character in one style, rows of one cell repeated
// (borders, gutters, scroll bars), and runs gathered for one write.
#pragma once

#include <algorithm>
#include <cstdint>

#include "widgets/surface.h"

namespace zuv::ui {

// One character in one style, on the background of slot bg (0: none).
inline term::Cell CellOf(char32_t ch, term::Style style, term::Style bg = 0) {
  term::Cell c;
  c.Ch = ch;
  c.Style = style;
  c.BgStyle = bg;
  return c;
}

// Cells gathered for one SetCells call. Left unset, so that a short run (a gutter's
// spaces) costs only its own cells.
template <int64_t N>
union CellRun {
  CellRun() {}
  term::Cell at[N];
};

// Writes n copies of c on row y from column x, as n SetCell calls would, through the
// surface's run write: one clip check per run of 16 instead of one call per cell.
inline void FillCells(widgets::Surface& s, int64_t x, int64_t y, int64_t n, const term::Cell& c) {
  constexpr int64_t kRun = 16;
  CellRun<kRun> run;
  const int64_t k = std::min(n, kRun);
  for (int64_t i = 0; i < k; ++i) run.at[i] = c;
  for (int64_t done = 0; done < n; done += kRun) s.SetCells(x + done, y, run.at, std::min(kRun, n - done));
}

}  // namespace zuv::ui
