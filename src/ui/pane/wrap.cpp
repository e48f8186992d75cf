/*
 * Cuts a line into rows in one forward pass that counts bytes, characters and display cells
 * together. Both line functions hand a callback to walkWrap, which picks the character or the word
 * walker; the walker reports the character index where each further row starts, and the callback
 * stores or counts it. Bytes serve only for decoding, so a byte offset must not reach emit.
 */
#include "ui/pane/wrap.h"

#include <array>

#include "core/buffer/utf8.h"
#include "ui/pane/columns.h"

namespace zuv::ui {
namespace {

// The cast keeps the index from going negative where char is signed. An entry of 128 or above
// would fall outside the table, which a constexpr initializer rejects at build time.
constexpr std::array<bool, 128> makeTable(std::string_view chars) {
  std::array<bool, 128> t{};
  for (char c : chars) t[static_cast<unsigned char>(c)] = true;
  return t;
}

constexpr std::array<bool, 128> kBreakAfter = makeTable(" \t})]?|/&.,;");
constexpr std::array<bool, 128> kBreakBefore = makeTable("([{");

bool breakAfter(char32_t r) { return r < 128 && kBreakAfter[r]; }
bool breakBefore(char32_t r) { return r < 128 && kBreakBefore[r]; }
bool wide(char32_t r) { return r >= 128 && runeCells(r) == 2; }

// The code point at byte i; ASCII without a call.
inline char32_t decode(std::string_view s, size_t i, int* len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  return buffer::DecodeAt(s, i, len);
}

void walkChars(std::string_view text, int64_t width, int64_t tab, detail::EmitFn emit, void* ctx) {
  int64_t x = 0, i = 0;
  for (size_t pos = 0; pos < text.size(); ++i) {
    int len = 1;
    const char32_t c = decode(text, pos, &len);
    pos += static_cast<size_t>(len);
    int64_t w = (c < 128 && c != U'\t') ? 1 : wrapAdvance(c, x, tab);
    // Without x > 0, a wide character on a one-cell row would emit an empty row before itself.
    if (x + w > width && x > 0) {
      emit(ctx, i);
      x = 0;
      w = wrapAdvance(c, 0, tab);  // a tab that starts a row takes the full tab width
    }
    x += w;
  }
}

void walkWords(std::string_view text, int64_t width, int64_t tab, detail::EmitFn emit, void* ctx) {
  int64_t x = 0, i = 0, rowStart = 0;
  char32_t prev = 0;
  bool havePrev = false;
  int64_t breakIdx = -1;  // last break opportunity in the row: character index
  size_t breakPos = 0;    // and byte position
  for (size_t pos = 0; pos < text.size(); ++i) {
    int len = 1;
    const size_t at = pos;
    const char32_t c = decode(text, pos, &len);
    pos += static_cast<size_t>(len);
    // An opportunity at the row's own first character is ignored, since cutting there would leave
    // an empty row.
    if (i != rowStart && havePrev && wordBreakBetween(prev, c)) {
      breakIdx = i;
      breakPos = at;
    }
    int64_t w = wrapAdvance(c, x, tab);
    // One space may hang past the edge: "hello world" at width 5 puts it in cell 5, and the next
    // row starts at 6.
    const bool fits = x + w <= width || x == 0 || (c == U' ' && x == width);
    if (!fits) {
      if (breakIdx > rowStart) {
        // The characters since the opportunity move to the new row.
        emit(ctx, breakIdx);
        x = 0;
        // Carried characters are measured again from column 0, because a tab among them may change
        // its width.
        for (size_t p = breakPos; p < at;) {
          int l = 1;
          const char32_t m = decode(text, p, &l);
          p += static_cast<size_t>(l);
          x += wrapAdvance(m, x, tab);
        }
        rowStart = breakIdx;
        breakIdx = -1;
        w = wrapAdvance(c, x, tab);
        // The carried part may still leave no room for c: "((" after "a" plus a wide character at
        // width 3 cuts at 1, then at 3.
        if (x + w > width && x > 0) {
          emit(ctx, i);
          x = 0;
          w = wrapAdvance(c, 0, tab);
          rowStart = i;
        }
      } else {
        emit(ctx, i);
        x = 0;
        w = wrapAdvance(c, 0, tab);
        rowStart = i;
        breakIdx = -1;
      }
    }
    x += w;
    prev = c;
    havePrev = true;
  }
}

}  // namespace

int64_t wrapAdvance(char32_t r, int64_t x, int64_t tab) {
  if (r == U'\t') return (x / tab + 1) * tab - x;
  if (r < 128) return 1;
  return runeCells(r);
}

// Closing marks and blanks stick to what precedes them, opening brackets to what follows.
bool wordBreakBetween(char32_t p, char32_t c) {
  if (breakAfter(p) && !breakAfter(c)) return true;
  if (breakBefore(c) && !breakBefore(p)) return true;
  if (wide(p) && !breakAfter(c)) return true;
  if (wide(c) && !breakBefore(p)) return true;
  return false;
}

namespace detail {
void walkWrap(std::string_view text, int64_t width, int64_t tab, bool words, EmitFn emit, void* ctx) {
  if (words) {
    walkWords(text, width, tab, emit, ctx);
  } else {
    walkChars(text, width, tab, emit, ctx);
  }
}
}  // namespace detail

std::vector<int64_t> wrapLineSegments(std::string_view text, int64_t width, int64_t tab, bool words) {
  std::vector<int64_t> starts{0};
  walkWrap(text, width, tab, words, [&](int64_t col) { starts.push_back(col); });
  return starts;
}

int64_t wrapLineVisualRows(std::string_view text, int64_t width, int64_t tab, bool words) {
  // Without tabs, no character takes more cells than it has bytes, so the byte count is an upper
  // bound for the width.
  if (static_cast<int64_t>(text.size()) <= width && text.find('\t') == std::string_view::npos) return 1;
  int64_t rows = 1;
  walkWrap(text, width, tab, words, [&](int64_t) { ++rows; });
  return rows;
}

}  // namespace zuv::ui
