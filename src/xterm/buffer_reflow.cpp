// Reflow of wrapped rows when the number of columns changes (normal buffer only). The
// wrapped group holding the cursor is left alone: its program redraws it.
#include <algorithm>

#include "xterm/buffer.h"

namespace zuv::xterm {

namespace {

using Group = std::vector<BufferLine*>;

// Columns outside the row count as width 1, so callers may probe column 0 of an empty row or a
// column past its end.
int cellWidth(const BufferLine& l, int x) { return x >= 0 && x < l.Len ? l.GetWidth(x) : 1; }

}  // namespace

// Every row but the last of a group counts as full, since text ran on into the next row. The
// exception is a row whose final cell is empty while the next row starts with a width 2 cell: that
// gap is filler, so with cols 10 the length is 9. The last row counts only up to its trimmed
// length.
int getWrappedLineTrimmedLength(const Group& lines, int i, int cols) {
  const BufferLine& row = *lines[static_cast<size_t>(i)];
  if (i == static_cast<int>(lines.size()) - 1) return row.GetTrimmedLength();
  bool endsInNull = cols - 1 < row.Len && !row.HasContent(cols - 1) && row.GetWidth(cols - 1) == 1;
  bool followingWide = cellWidth(*lines[static_cast<size_t>(i) + 1], 0) == 2;
  return endsInNull && followingWide ? cols - 1 : cols;
}

// Plans the row lengths without moving cells. One row holding 10 cells, cut to newCols 4, gives
// {4, 4, 2}. If a wide character starts in column 3, the first length is 3 and the character opens
// the next row. A group with no content gives an empty list.
std::vector<int> reflowSmallerGetNewLineLengths(const Group& wrapped, int oldCols, int newCols) {
  std::vector<int> lengths;
  int needed = 0;
  for (int i = 0; i < static_cast<int>(wrapped.size()); ++i) needed += getWrappedLineTrimmedLength(wrapped, i, oldCols);
  int srcCol = 0, srcLine = 0, available = 0;
  while (available < needed) {
    if (needed - available < newCols) {
      lengths.push_back(needed - available);
      break;
    }
    srcCol += newCols;
    int oldTrimmed = srcLine < static_cast<int>(wrapped.size())
                         ? getWrappedLineTrimmedLength(wrapped, srcLine, oldCols)
                         : oldCols;
    // Strictly greater: when srcCol equals the row length, the cell before it is still this row's
    // last one, which the width test below must read.
    if (srcCol > oldTrimmed) {
      srcCol -= oldTrimmed;
      ++srcLine;
    }
    bool endsWithWide = srcLine < static_cast<int>(wrapped.size()) &&
                        cellWidth(*wrapped[static_cast<size_t>(srcLine)], srcCol - 1) == 2;
    // The wide cell's second half would fall past the new edge, so step back and let the next row
    // begin with it.
    if (endsWithWide) --srcCol;
    int len = endsWithWide ? newCols - 1 : newCols;
    lengths.push_back(len);
    available += len;
  }
  return lengths;
}

// cols_ serves as the old width here and in both helpers, so this has to run before cols_ takes
// the new value.
void Buffer::reflow(int newCols, int newRows) {
  if (newCols == cols_) return;
  if (newCols > cols_) {
    reflowLarger(newCols, newRows);
  } else {
    reflowSmaller(newCols, newRows);
  }
}

// Pulls the cells of each group up into the wider rows in place, then drops the rows left empty at
// its end. It reads and writes existing rows up to column newCols - 1.
void Buffer::reflowLarger(int newCols, int newRows) {
  const CellData& nullCell = GetNullCell(nullptr);
  CircularList& lines = *Lines;
  int oldCols = cols_;
  int cursorRow = YBase + Y;
  std::vector<int> toRemove;
  for (int y = 0; y < lines.Length() - 1; ++y) {
    int i = y + 1;
    BufferLine* next = lines.Get(i);
    if (!next || !next->IsWrapped) continue;
    Group wrapped = {lines.Get(y)};
    while (i < lines.Length() && lines.Get(i) && lines.Get(i)->IsWrapped) wrapped.push_back(lines.Get(i++));
    int size = static_cast<int>(wrapped.size());
    if (cursorRow >= y && cursorRow < i) {
      y += size - 1;
      continue;
    }
    // Writing starts right behind the first row's content. Going from 4 to 6 columns, "abcd" and
    // "ef" give destCol 4; both cells of "ef" fit, and the second row ends up empty and is
    // removed.
    int destRow = 0, destCol = getWrappedLineTrimmedLength(wrapped, 0, oldCols);
    int srcRow = 1, srcCol = 0;
    while (srcRow < size && destRow < size) {
      int srcLength = getWrappedLineTrimmedLength(wrapped, srcRow, oldCols);
      int cells = std::min(srcLength - srcCol, newCols - destCol);
      if (cells > 0) wrapped[static_cast<size_t>(destRow)]->CopyCellsFrom(*wrapped[static_cast<size_t>(srcRow)], srcCol, destCol, cells, false);
      destCol += std::max(cells, 0);
      if (destCol >= newCols) {
        ++destRow;
        destCol = 0;
      }
      srcCol += std::max(cells, 0);
      if (srcCol >= srcLength) {
        ++srcRow;
        srcCol = 0;
      }
      if (destCol == 0 && destRow > 0 && destRow < size) {
        BufferLine& prev = *wrapped[static_cast<size_t>(destRow) - 1];
        // A wide character's first half landed in the last column. It moves to column 0 of the
        // next row, and destCol 1 makes its second half, the next cell copied, land beside it.
        if (prev.GetWidth(newCols - 1) == 2) {
          wrapped[static_cast<size_t>(destRow)]->CopyCellsFrom(prev, newCols - 1, 0, 1, false);
          destCol = 1;
          prev.SetCell(newCols - 1, nullCell);
        }
      }
    }
    destRow = std::min(destRow, size - 1);
    // Wipes the old cells behind the moved text; rows further down need no wiping because the
    // count below drops them.
    wrapped[static_cast<size_t>(destRow)]->ReplaceCells(destCol, newCols, nullCell, false);
    int count = 0;
    // Counts from the bottom and stops at the first row to keep. Row 0 of the group is never
    // counted.
    for (int k = size - 1; k > 0; --k) {
      if (k > destRow || wrapped[static_cast<size_t>(k)]->GetTrimmedLength() == 0) {
        ++count;
      } else {
        break;
      }
    }
    if (count > 0) {
      // Flat pairs of start index and count, in ascending order, which the layout loop below
      // relies on.
      toRemove.push_back(y + size - count);
      toRemove.push_back(count);
    }
    y += size - 1;
  }
  if (toRemove.empty()) return;

  // New layout: every row but the removed ones, in order.
  std::vector<int> layout;
  size_t next = 0;
  int removed = 0;
  for (int i = 0; i < lines.Length(); ++i) {
    if (next < toRemove.size() && toRemove[next] == i) {
      int count = toRemove[next + 1];
      // The index is given as if earlier deletions had already happened. Removing 1 row at 3 and 2
      // rows at 7 fires (3, 1) and then (6, 2).
      lines.OnDeleteEmitter.Fire(DeleteEvent{i - removed, count});
      i += count - 1;
      removed += count;
      next += 2;
    } else {
      layout.push_back(i);
    }
  }
  // All kept rows leave the ring before its length changes, so no Set can overwrite a row still
  // waiting to move.
  std::vector<CircularList::Row> rows;
  rows.reserve(layout.size());
  for (int idx : layout) rows.push_back(lines.Take(idx));
  lines.SetLength(static_cast<int>(layout.size()));
  for (size_t k = 0; k < rows.size(); ++k) lines.Set(static_cast<int>(k), std::move(rows[k]));

  // Each removed row first uses up scrollback; once YBase is 0 the cursor moves up and blank rows
  // refill the screen. With YBase 2 and 3 rows removed, YBase drops to 0 and Y by one.
  for (int k = 0; k < removed; ++k) {
    if (YBase == 0) {
      if (Y > 0) --Y;
      if (lines.Length() < newRows) lines.Push(NewBufferLine(newCols, &nullCell));
    } else {
      // A view resting at the bottom follows YBase, so YDisp does not end up beyond it.
      if (YDisp == YBase) --YDisp;
      --YBase;
    }
  }
  SavedState.Y = std::max(SavedState.Y - removed, 0);
}

// Works from the bottom group up and only records the extra rows, so the indexes of rows not yet
// visited stay valid. The ring is rebuilt once at the end.
void Buffer::reflowSmaller(int newCols, int newRows) {
  const CellData nullCell = GetNullCell(nullptr);
  CircularList& lines = *Lines;
  int oldCols = cols_;
  int s0 = SavedState.Y;
  struct reflowInsert {
    int start;
    std::vector<CircularList::Row> newLines;
  };
  std::vector<reflowInsert> inserts;
  int countToInsert = 0, addedAbove = 0;
  for (int y = lines.Length() - 1; y >= 0; --y) {
    BufferLine* row = lines.Get(y);
    // An unwrapped row that fits needs nothing; a wrapped one is always taken, since its whole
    // group must be laid out again.
    if (!row || (!row->IsWrapped && row->GetTrimmedLength() <= newCols)) continue;
    Group wrapped = {row};
    while (row->IsWrapped && y > 0) {
      row = lines.Get(--y);
      if (!row) break;
      wrapped.insert(wrapped.begin(), row);
    }
    int size = static_cast<int>(wrapped.size());
    // Read again for each group because the viewport loop below can change Y and YBase.
    int cursorRow = YBase + Y;
    if (cursorRow >= y && cursorRow < y + size) continue;
    // Must be taken before the blank rows are appended, or back() would be one of those.
    int lastLength = wrapped.back()->GetTrimmedLength();
    std::vector<int> lengths = reflowSmallerGetNewLineLengths(wrapped, oldCols, newCols);
    int linesToAdd = static_cast<int>(lengths.size()) - size;
    // How many of the added rows the capacity will push out. In the second case, length 99,
    // capacity 100 and 3 new rows give 2, so the viewport loop below runs once.
    int trimmed = YBase == 0 && Y != lines.Length() - 1 ? std::max(0, Y - lines.MaxLength() + linesToAdd)
                                                       : std::max(0, lines.Length() - lines.MaxLength() + linesToAdd);
    std::vector<CircularList::Row> newLines;
    AttributeData def;
    for (int k = 0; k < linesToAdd; ++k) newLines.push_back(GetBlankLine(&def, true));
    // These raw pointers stay good after newLines is moved into inserts, because moving the owners
    // leaves the rows at their addresses.
    for (auto& l : newLines) wrapped.push_back(l.get());
    if (linesToAdd > 0) {
      // The start includes rows already inserted further down, matching the source + insertedSoFar
      // test in the rebuild.
      inserts.push_back({y + size + countToInsert, std::move(newLines)});
      countToInsert += linesToAdd;
    }
    if (!lengths.empty()) {
      int destRow = static_cast<int>(lengths.size()) - 1;
      int destCol = lengths[static_cast<size_t>(destRow)];
      if (destCol == 0 && destRow > 0) destCol = lengths[static_cast<size_t>(--destRow)];
      int srcRow = size - 1, srcCol = lastLength;
      // Copies from the end backwards, as text moves down and right and a forward copy would
      // overwrite unread cells. For "abcdef" cut to 4 columns, "ef" goes to row 1 first, then
      // "abcd" stays in row 0.
      while (srcRow >= 0) {
        int cells = std::min(srcCol, destCol);
        if (destRow < 0 || destRow >= static_cast<int>(wrapped.size())) break;
        if (cells > 0)
          wrapped[static_cast<size_t>(destRow)]->CopyCellsFrom(*wrapped[static_cast<size_t>(srcRow)], srcCol - cells,
                                                               destCol - cells, cells, true);
        destCol -= cells;
        if (destCol == 0) {
          --destRow;
          destCol = destRow >= 0 ? lengths[static_cast<size_t>(destRow)] : 0;
        }
        srcCol -= cells;
        if (srcCol == 0) {
          --srcRow;
          // Once srcRow is -1 the loop is over; the max only keeps this lookup inside the group.
          srcCol = getWrappedLineTrimmedLength(wrapped, std::max(srcRow, 0), oldCols);
        }
        if (cells == 0 && destCol > 0 && srcCol > 0) break;  // no progress possible
      }
      // A row cut one short can still hold the first half of the wide character that moved down,
      // so that cell is blanked.
      for (size_t k = 0; k < wrapped.size() && k < lengths.size(); ++k)
        if (lengths[k] < newCols && lengths[k] < wrapped[k]->Len) wrapped[k]->SetCell(lengths[k], nullCell);
    }
    for (int adj = linesToAdd - trimmed; adj > 0; --adj) {
      if (YBase == 0) {
        if (Y < newRows - 1) {
          ++Y;
          // Markers on the bottom row have to go while its index is still valid, before Pop
          // discards it.
          disposeMarkersFrom(lines.Length() - 1);
          lines.Pop();
        } else {
          ++YBase;
          ++YDisp;
        }
      } else if (YBase < std::min(lines.MaxLength(), lines.Length() + countToInsert) - newRows) {
        if (YBase == YDisp) ++YDisp;
        ++YBase;
      }
    }
    if (s0 >= y + size) addedAbove += linesToAdd;
  }
  if (inserts.empty()) return;

  // Rearrange the ring once, from the bottom.
  int oldLength = lines.Length();
  std::vector<CircularList::Row> original;
  original.reserve(static_cast<size_t>(oldLength));
  for (int i = 0; i < oldLength; ++i) original.push_back(lines.Take(i));
  int source = oldLength - 1, insertedSoFar = 0;
  size_t nextInsert = 0;
  std::vector<InsertEvent> events;
  lines.SetLength(std::min(lines.MaxLength(), oldLength + countToInsert));
  // Fills from the last slot upwards, so when space runs out it is the topmost old rows that stay
  // behind in original and are freed with it.
  for (int t = std::min(lines.MaxLength() - 1, oldLength + countToInsert - 1); t >= 0; --t) {
    if (nextInsert < inserts.size() && inserts[nextInsert].start > source + insertedSoFar) {
      auto& ins = inserts[nextInsert];
      int n = static_cast<int>(ins.newLines.size());
      for (int k = n - 1; k >= 0 && t >= 0; --k) lines.Set(t--, std::move(ins.newLines[static_cast<size_t>(k)]));
      // The inner loop has already stepped past its last slot; this cancels the outer loop's own
      // decrement.
      ++t;
      events.push_back({source + 1, n});
      insertedSoFar += n;
      ++nextInsert;
    } else if (source >= 0) {
      lines.Set(t, std::move(original[static_cast<size_t>(source--)]));
    }
  }
  int emitted = 0;
  // Events were gathered bottom first but fire top first, each index raised by the rows inserted
  // above it. (8, 1) and (3, 2) fire as (3, 2) and then (10, 1).
  for (size_t k = events.size(); k-- > 0;) {
    events[k].Index += emitted;
    lines.OnInsertEmitter.Fire(events[k]);
    emitted += events[k].Amount;
  }
  int amount = std::max(0, oldLength + countToInsert - lines.MaxLength());
  // Fired after the inserts, whose indexes do not yet account for the trimmed rows.
  if (amount > 0) lines.OnTrimEmitter.Fire(amount);
  SavedState.Y = std::clamp(s0 + addedAbove - amount, 0, std::max(lines.Length() - 1, 0));
}

}  // namespace zuv::xterm
