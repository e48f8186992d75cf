// Soft wrap: where a line is cut into screen rows, by character or at word boundaries,
// with tabs and wide characters measured as they are drawn. Display columns restart
// at 0 on every row, so tab stops count from the row's first cell.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zuv::ui {

// Cells the character takes at display column x: a tab reaches the next stop, an ASCII
// character 1, a wide character 2, any other 1 (zero-width ones and stray bytes too).
int64_t wrapAdvance(char32_t r, int64_t x, int64_t tab);

// Whether a row may start at c when p comes before it.
bool wordBreakBetween(char32_t p, char32_t c);

namespace detail {
using EmitFn = void (*)(void* ctx, int64_t col);
void walkWrap(std::string_view text, int64_t width, int64_t tab, bool words, EmitFn emit, void* ctx);
}  // namespace detail

// Calls emit with the start column (a character index) of every row after the first.
// width and tab must be at least 1.
template <class F>
void walkWrap(std::string_view text, int64_t width, int64_t tab, bool words, F&& emit) {
  using Fn = std::remove_reference_t<F>;
  detail::walkWrap(
      text, width, tab, words, [](void* ctx, int64_t col) { (*static_cast<Fn*>(ctx))(col); },
      const_cast<void*>(static_cast<const void*>(&emit)));
}

// Segment starts: 0, then the first column of every further row.
std::vector<int64_t> wrapLineSegments(std::string_view text, int64_t width, int64_t tab, bool words);
// Rows the line takes; a short line without tabs answers without measuring.
int64_t wrapLineVisualRows(std::string_view text, int64_t width, int64_t tab, bool words);

// The remembered display column of vertical moves under wrap; valid while the cursor
// is still at (line, col) and the document at version.
struct wrapGoal {
  int64_t x = 0;
  int64_t line = 0;
  int64_t col = 0;
  uint64_t version = 0;
  bool ok = false;
};

}  // namespace zuv::ui
