// The intermediate form of a drawn row (one cell per screen column) and the indent
// guide measure of blank lines.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer/line.h"
#include "term/style.h"

namespace zuv::ui {

struct screenCell {
  char32_t ch = U' ';
  term::Style style = 0;
  int64_t bufCol = -1;  // −1: a blank that shows no character
  int64_t byteCol = 0;  // byte offset of the character within the segment text
  int64_t byteLen = 0;  // 0 for blanks
  int64_t width = 0;    // 1 or 2; 0 for blanks; 1 for each cell of a tab
};

// A run of blank lines [start, end] whose guides are width wide; lives for one frame.
struct guideSpan {
  int64_t start = 0;
  int64_t end = 0;
  int64_t width = 0;
};

// Display width of the line's leading spaces and tabs.
int64_t leadingWhitespaceWidth(std::string_view text, int64_t tab);
// The guide width of blank line l: the wider of the nearest non-blank lines above and
// below (each looked for at most 512 lines away). Caches the answer for the run.
int64_t indentGuideBlankWidth(const buffer::LineList& lines, int64_t tab, int64_t l, std::vector<guideSpan>& cache);

}  // namespace zuv::ui
