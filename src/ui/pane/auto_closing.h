// Pairs the pane closed itself (an opener typed, its closer inserted after the caret),
// tracked per document so that typing the closer steps over it and Backspace between
// an empty pair removes both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/selection/selection.h"
#include "core/undo/command.h"
#include "core/undo/commands.h"
#include "ui/pane/highlighter.h"

namespace zuv::ui {

struct autoClosingPair {
  selection::Position open;
  selection::Position close;
  char32_t opener = 0;
  char32_t closer = 0;
  friend bool operator==(const autoClosingPair&, const autoClosingPair&) = default;
};

// One per document tab.
struct autoClosingState {
  autoClosingState() = default;
  autoClosingState(const autoClosingState&) = delete;
  autoClosingState& operator=(const autoClosingState&) = delete;
  ~autoClosingState() {
    if (syntax) syntax->Close();
  }
  uint64_t buf = 0;      // id of the document the pairs belong to
  uint64_t version = 0;  // document version at which the pairs were last right
  std::vector<autoClosingPair> pairs;  // oldest first
  std::string path;                    // the path `syntax` was made for
  std::shared_ptr<PaneHighlighter> syntax;  // made only when the document has none
};

// Inserts an opener and its closer; after undo the caret goes where the opener was,
// after redo between the two.
class autoClosingInsertCommand final : public undo::EditCommand, public undo::LineCursor {
 public:
  autoClosingInsertCommand(int64_t line, int64_t col, char32_t opener, char32_t closer);
  void Apply(buffer::Buffer& buf) override { insert.Apply(buf); }
  void Undo(buffer::Buffer& buf) override { insert.Undo(buf); }
  bool Noop() const override { return insert.Noop(); }
  undo::CursorPos UndoCursor() const override { return {insert.Line, insert.Col}; }
  undo::CursorPos RedoCursor() const override { return {insert.Line, insert.Col + 1}; }

  undo::InsertStringCommand insert;
};

// The closer an opener pairs with; 0 for a character that opens nothing.
char32_t autoClosingCloserOf(char32_t opener);

// Where a position goes under an edit that removed [start, end) and inserted text with
// `breaks` line breaks whose last line has `lastLength` characters; false when the
// edit removed it.
std::pair<selection::Position, bool> autoClosingMove(selection::Position p, selection::Position start,
                                                     selection::Position end, int64_t breaks,
                                                     int64_t lastLength);

}  // namespace zuv::ui
