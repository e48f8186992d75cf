// A document's set of cursors, each with its own selection. The set is made with one
// cursor and the removing operations never take away the last one. The adding
// operations keep the cursors sorted by caret (line, then column).
#pragma once

#include <utility>
#include <vector>

#include "core/selection/selection.h"

namespace zuv::multicursor {

struct CursorState {
  int Line = 0;
  int Col = 0;
  selection::Selection Sel;

  friend bool operator==(const CursorState&, const CursorState&) = default;
};

// -1, 0 or 1 as (l1, c1) is before, at or after (l2, c2).
int comparePosition(int l1, int c1, int l2, int c2);

class MultiCursor {
 public:
  std::vector<CursorState> Cursors;
  int Primary = 0;  // index into Cursors of the cursor the widget's own caret follows

  bool IsMulti() const { return Cursors.size() > 1; }
  // A copy of the primary cursor; the zero cursor when Primary is out of range.
  CursorState PrimaryCursor() const;

  // Adds a cursor unless one is already at (line, col), whatever the selections.
  void Add(int line, int col);
  void AddWithSelection(int line, int col, const selection::Selection& sel);
  // The same as AddWithSelection for each in turn, with one sort at the end: adding
  // thousands of occurrences one sort each took seconds.
  void AddAll(const std::vector<CursorState>& cursors);
  // Removes the first cursor at (line, col); false when none is there or it is the
  // only one.
  bool Remove(int line, int col);
  // Removes the most recently added cursor still present; returns its history entry.
  std::pair<CursorState, bool> RemoveLast();
  // Adds a cursor at (line, col), or removes the one there; the last cursor stays.
  bool Toggle(int line, int col);

  // Stable sort by caret; Primary follows its cursor (and is reset to 0 when it was out
  // of range, without sorting).
  void Sort();
  // Puts the primary caret at the end of its selection.
  void NormalizePrimary();
  // One cursor per caret: the first in sorted order keeps its selection.
  void Deduplicate();
  // Merges overlapping selections (and carets inside them) into one cursor each.
  void MergeSelections();
  // Keeps only the primary cursor, its selection cleared.
  void CollapseToSingle();

  // Cursors added by Add and AddWithSelection, oldest first.
  const std::vector<CursorState>& history() const { return history_; }

 private:
  void Insert(const CursorState& c);
  int IndexAt(int line, int col) const;

  std::vector<CursorState> history_;
};

// A set with one cursor at (line, col), no selection and an empty history.
MultiCursor New(int line, int col);

}  // namespace zuv::multicursor
