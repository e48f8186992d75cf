// Decorations a source (a plugin) publishes for a file: line backgrounds, coloured
// column ranges and notes under lines, and how one source's list becomes an
// annotation overlay that then follows the document's edits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/buffer/buffer.h"
#include "term/style.h"
#include "ui/pane/diff_overlay.h"

namespace zuv::ui {

// Lines 0-based and inclusive; columns in characters, the end exclusive.
struct Decoration {
  int64_t StartLine = 0;
  int64_t StartCol = 0;
  int64_t EndLine = 0;
  int64_t EndCol = 0;
  bool Text = false;  // colours the column range instead of whole lines
  std::string Note;   // not empty: a note under StartLine
  term::Style Style = 0;
  friend bool operator==(const Decoration&, const Decoration&) = default;
};

// One source's decorations of one file, positioned against the text they were
// published for; the overlay is built at the first merge and then kept in step.
struct decoSource {
  std::vector<Decoration> decos;
  std::shared_ptr<DiffOverlay> overlay;
  std::weak_ptr<buffer::Buffer> doc;  // the document the overlay follows
};

// A new annotation overlay of the decorations over these lines (not bound).
std::shared_ptr<DiffOverlay> decorationOverlay(const std::vector<Decoration>& decorations,
                                               const buffer::LineList& lines, int64_t tabSize);

}  // namespace zuv::ui
