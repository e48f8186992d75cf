// A caret position in a document: 0-based line and column, the column counting code
// points of the line (not bytes, not display cells).
#pragma once

namespace zuv::cursor {

struct Cursor {
  int Line = 0;
  int Col = 0;

  friend bool operator==(const Cursor&, const Cursor&) = default;
};

}  // namespace zuv::cursor
