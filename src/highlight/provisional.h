// Provisional colours for lines far below a highlighter's known states. Tokenizing
// every line above a jump to line 50,000 takes seconds, so until the exact pass from
// the top arrives such a line is tokenized from the grammar's initial state, starting
// at a nearby anchor: the closest line of least indentation at most kProvisionalReach
// lines above it, where a top-level construct most likely begins. The guess is wrong
// inside a comment or string opened further up; the exact pass replaces it.
//
// The provisional lines live in a small document of their own that follows the
// buffer's edits, so a keystroke re-tokenizes the edited line, not the window.
// UI loop only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/lineviews.h"
#include "core/buffer/line.h"
#include "textmate/document.h"
#include "textmate/grammar.h"

namespace zuv::highlight {

inline constexpr int64_t kProvisionalReach = 128;

// The line a provisional tokenize of line i starts at: among lines [i - reach, i] that
// are neither blank nor start with '}', ')' or ']', the closest one of least
// indentation; i itself when none qualifies.
int64_t provisionalAnchor(base::LinesRef lines, int64_t i, int64_t reach = kProvisionalReach);

class provisionalDoc {
 public:
  provisionalDoc(std::shared_ptr<textmate::Grammar> grammar, textmate::TokenizeOptions options);

  // Line i of lines tokenized from its window's anchor; the window is re-anchored when
  // i lies above it or more than kProvisionalReach lines below its end. Null when i is
  // out of range.
  textmate::LineResultPtr Line(base::LinesRef lines, int64_t i);
  // Follows a buffer edit: lines [start, start + removed) became `added`. An edit that
  // crosses the window's bounds drops the window.
  void Edit(int64_t start, int64_t removed, const std::vector<buffer::Line>& added);
  // Drops the window and its cached results.
  void Clear();
  // Options for the lines tokenized from now on (the window is dropped).
  void SetOptions(textmate::TokenizeOptions options);

  bool active() const { return base_ >= 0; }
  int64_t base() const { return base_; }
  int64_t size();
  int64_t tokenizations();

 private:
  std::shared_ptr<textmate::Grammar> grammar_;
  textmate::TokenizeOptions options_;
  // Kept between re-anchors: its result cache answers a window seen before.
  std::optional<textmate::Document> doc_;
  int64_t base_ = -1;  // the anchor's line in the buffer; -1: no window
};

}  // namespace zuv::highlight
