// What the editor pane keeps for links under the held link modifier: the cells the
// last frame drew, the links found in them, and the file checks asked of the owner.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/cell.h"
#include "ui/pane/link_detect.h"
#include "widgets/geometry.h"

namespace zuv::ui {

// Checks candidate paths against folder off the UI loop and calls done on it with
// candidate → existing path ("" or absent: none), or with nothing, which is ignored.
using FileLinkResult = std::optional<std::map<std::string, std::string>>;
using FileLinkResolver = std::function<void(const std::vector<std::string>& paths, const std::string& folder,
                                            std::function<void(FileLinkResult)> done)>;

// A pane-local cell.
struct linkPoint {
  int64_t x = 0;
  int64_t y = 0;
  friend auto operator<=>(const linkPoint&, const linkPoint&) = default;
};

// A piece of one buffer line: its first character column and byte range.
struct editorLinkWindow {
  int64_t line = 0;
  int64_t col = 0;
  int64_t start = 0;
  int64_t end = 0;
  friend auto operator<=>(const editorLinkWindow&, const editorLinkWindow&) = default;
};

struct editorLinkCell {
  linkPoint point;
  int64_t col = 0;  // character column in the line
  term::Cell cell;  // as drawn
  bool trailing = false;  // the second cell of a wide character: never redrawn
};

// One drawn line (the rows of a wrapped line together) and its cells [first, last).
struct editorLinkLine {
  editorLinkWindow window;
  size_t first = 0;
  size_t last = 0;
};

struct editorLinkFrame {
  int64_t top = 0, left = 0, width = 0, height = 0;
  widgets::Rect rect;
  int64_t offset = 0;
  bool wrap = false;
  friend bool operator==(const editorLinkFrame&, const editorLinkFrame&) = default;
};

struct editorLinks {
  bool active = false;   // the modifier is held over the pane
  bool pressed = false;  // a link was clicked; mouse events are swallowed until release
  std::vector<editorLinkCell> cells;
  std::vector<editorLinkLine> lines;
  std::map<linkPoint, linkSpan> hits;
  std::map<editorLinkWindow, std::vector<linkSpan>> memo;
  // The document (id, version) and folder memo and resolutions belong to.
  uint64_t buf = 0;
  uint64_t version = 0;
  std::string dir;
  std::function<std::vector<linkSpan>(std::string_view)> detect;  // unset: the shared detector
  std::vector<editorLinkWindow> windows;
  editorLinkFrame frame;
  std::map<std::string, std::string> resolved;  // "" remembers a missing file
  uint64_t generation = 0;
  bool pending = false;
};

// Whether mod holds exactly one of Ctrl and Meta and that one is in the mask (absent or
// zero: Ctrl).
bool linkModifierHeld(uint16_t mod, const uint16_t* mask);

}  // namespace zuv::ui
