// Drawing an emulator's screen into cells, and reading its text: functions over a
// plain xterm::Terminal, so the view runs them inside one session snapshot and tests
// and the fuzz target run them on an emulator alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "term/cell.h"
#include "ui/pane/link_detect.h"
#include "ui/surface/terminal_palette.h"
#include "widgets/surface.h"

namespace zuv::xterm {
class Buffer;
class BufferLine;
class Terminal;
}  // namespace zuv::xterm

namespace zuv::ui {

// A position in the active buffer: the line counted from the oldest scrollback line,
// and the cell column.
struct termSelPos {
  int64_t Line = 0;
  int64_t Col = 0;
  friend bool operator==(const termSelPos&, const termSelPos&) = default;
  friend auto operator<=>(const termSelPos&, const termSelPos&) = default;
};

// A mouse selection: where the drag started and where it is now, in either order.
// The end column is exclusive.
struct termSelection {
  bool Active = false;
  termSelPos Anchor;
  termSelPos Current;
  // (start, end) with start the earlier.
  std::pair<termSelPos, termSelPos> Ordered() const;
  bool Contains(int64_t line, int64_t col) const;
};

// What a frame needs of the view.
struct termFrameInput {
  int64_t ScrollOffset = 0;  // lines scrolled back; 0 is the live screen
  const TerminalColorPalette* Palette = nullptr;
  std::string_view SelectionStyle;  // the view's own; empty takes the palette's
  const termSelection* Selection = nullptr;
  // Set while the link modifier is held: the links of a drawn line's text.
  std::function<const std::vector<linkSpan>&(const std::string&)> LinksForLine;
};

// What a frame leaves behind.
struct termFrameOutput {
  int64_t ScrollOffset = 0;  // clamped to the scrollback there is
  int CurX = 0;
  int CurY = 0;
  bool CurVisible = false;
  int64_t TotalItems = 0;  // for the scrollback bar; 0 without scrollback
  int64_t TopItem = 0;
  // The links of every drawn line by line number; only while LinksForLine is set.
  std::unordered_map<int64_t, std::vector<linkSpan>> LinkCache;
};

// Draws the live screen, or the scrollback window ScrollOffset lines up, into s.
termFrameOutput drawTerminalFrame(xterm::Terminal& t, widgets::Surface& s, const termFrameInput& in);

// The first buffer line a view of `height` rows shows.
int64_t firstShownLine(const xterm::Buffer& b, int64_t scrollOffset, int64_t height);

// One emulator cell as the screen draws it, into out (reused between cells).
void terminalCell(const xterm::BufferLine& line, int col, const TerminalColorPalette* pal, term::Cell& out);
// The selection look: the selection background, or swapped colours.
void highlightSelected(term::Cell& c, const TerminalColorPalette* pal, std::string_view viewStyle);

// The selection's text: one line per buffer line (wrapped lines are not rejoined),
// trailing spaces dropped.
std::string selectedTerminalText(xterm::Terminal& t, const termSelection& sel);
// A line's text from column 0 to min(width, its length), untrimmed; empty outside.
std::string extractLineText(const xterm::Buffer& b, int64_t line, int64_t width);

}  // namespace zuv::ui
