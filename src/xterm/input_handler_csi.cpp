// Cursor movement, erasing, insertion, deletion, scrolling, tab stops and margins.
#include <algorithm>

#include "xterm/input_handler.h"

namespace zuv::xterm {

namespace {
// The first parameter, 0 or less counting as 1.
int count(const Params& p) {
  // The length test comes first so that Get isn't called on an empty parameter list.
  int n = p.Length > 0 ? p.Get(0) : 0;
  // A missing parameter, 0 and 1 all mean one step.
  return n < 1 ? 1 : n;
}
// Keeps 0 as it is, unlike count, because the erase and tab functions give 0 a meaning of its own.
int first(const Params& p) { return p.Length > 0 ? p.Get(0) : 0; }
}  // namespace

// Relative moves are limited twice. The first restrictCursor gives the move a start within the
// screen, the second pulls the result back. The sum is done in 64 bits because the parameter can
// be huge: column 10 plus 2147483647 would overflow an int, but here it is clamped to INT32_MAX
// and then cut to the screen.
void InputHandler::moveCursor(int dx, int dy) {
  restrictCursor();
  Buffer& b = buf();
  b.X = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(b.X) + dx, INT32_MIN, INT32_MAX));
  b.Y = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(b.Y) + dy, INT32_MIN, INT32_MAX));
  restrictCursor();
}

bool InputHandler::cursorUp(const Params& p) {
  Buffer& b = buf();
  int n = count(p);
  // The top margin stops the cursor only if it starts at or below that margin. With ScrollTop 5
  // and the cursor on row 8, a move by 10 becomes 3. From row 2, above the region, the full count
  // is passed on and only moveCursor limits it.
  int dy = b.Y >= b.ScrollTop ? std::min(n, b.Y - b.ScrollTop) : n;
  moveCursor(0, -dy);
  return true;
}

bool InputHandler::cursorDown(const Params& p) {
  Buffer& b = buf();
  int n = count(p);
  // Mirror of cursorUp: the bottom margin holds back a cursor that starts at or above it, while
  // one already below the region can go on to the screen edge.
  int dy = b.Y <= b.ScrollBottom ? std::min(n, b.ScrollBottom - b.Y) : n;
  moveCursor(0, dy);
  return true;
}

bool InputHandler::cursorForward(const Params& p) {
  moveCursor(count(p), 0);
  return true;
}

bool InputHandler::cursorBackward(const Params& p) {
  moveCursor(-count(p), 0);
  return true;
}

bool InputHandler::cursorNextLine(const Params& p) {
  cursorDown(p);
  // The column is reset after the move. At the bottom margin the row stays put and nothing
  // scrolls, but the cursor still returns to column 0.
  buf().X = 0;
  return true;
}

bool InputHandler::cursorPrecedingLine(const Params& p) {
  cursorUp(p);
  buf().X = 0;
  return true;
}

bool InputHandler::cursorCharAbsolute(const Params& p) {
  buf().X = count(p) - 1;
  restrictCursor();
  return true;
}

bool InputHandler::cursorPosition(const Params& p) {
  // Each coordinate falls back to 1 on its own when missing or below 1, so "5;0" leads to row 4,
  // column 0 in zero-based terms.
  int row = p.Length >= 1 && p.Get(0) >= 1 ? p.Get(0) : 1;
  int col = p.Length >= 2 && p.Get(1) >= 1 ? p.Get(1) : 1;
  setCursor(col - 1, row - 1);
  return true;
}

bool InputHandler::linePosAbsolute(const Params& p) {
  setCursor(buf().X, count(p) - 1);
  return true;
}

bool InputHandler::vPositionRelative(const Params& p) {
  // Unlike cursorDown, this move isn't stopped by the bottom margin.
  moveCursor(0, count(p));
  return true;
}

bool InputHandler::cursorForwardTab(const Params& p) {
  Buffer& b = buf();
  // X can equal cols() after the last column has been filled; tabbing leaves the cursor in that
  // position.
  if (b.X >= cols()) return true;
  // A line has no more tab stops than columns, so further steps gain nothing. The cap keeps a huge
  // parameter from looping billions of times.
  for (int n = std::min(count(p), cols()); n > 0; --n) b.X = b.NextStop(b.X);
  return true;
}

bool InputHandler::cursorBackwardTab(const Params& p) {
  Buffer& b = buf();
  if (b.X >= cols()) return true;
  for (int n = std::min(count(p), cols()); n > 0; --n) b.X = b.PrevStop(b.X);
  return true;
}

bool InputHandler::tabClear(const Params& p) {
  Buffer& b = buf();
  int ps = first(p);
  if (ps == 0) {
    // Only the stop in the cursor's column goes; 3 removes all stops, and other values are
    // ignored.
    b.Tabs.erase(b.X);
  } else if (ps == 3) {
    b.Tabs.clear();
  }
  return true;
}

void InputHandler::eraseInBufferLine(int y, int start, int end, bool clearWrap, bool respectProtect) {
  Buffer& b = buf();
  BufferLine* line = b.Lines->Get(b.YBase + y);
  if (!line) return;
  line->ReplaceCells(start, end, fillCell(), respectProtect);
  // IsWrapped marks a row as the continuation of the one above. Callers clear it when the erased
  // part breaks that link.
  if (clearWrap) line->IsWrapped = false;
}

void InputHandler::resetBufferLine(int y, bool respectProtect) {
  Buffer& b = buf();
  BufferLine* line = b.Lines->Get(b.YBase + y);
  if (!line) return;
  line->Fill(fillCell(), respectProtect);
  // Clearing a whole row also drops the markers on it, which eraseInBufferLine leaves in place.
  b.ClearMarkers(b.YBase + y);
  line->IsWrapped = false;
}

bool InputHandler::eraseInDisplayImpl(const Params& p, bool respectProtect) {
  // Passing cols() lets X stay one past the last column. Erasing to the end of the row from there
  // covers no cells, so the last character written survives.
  restrictCursor(cols());
  Buffer& b = buf();
  switch (first(p)) {
    case 0:
      dirtyRowTracker_.MarkDirty(b.Y);
      // The link to the row above is cut only if the erase starts at column 0 and so takes the
      // whole row.
      eraseInBufferLine(b.Y, b.X, cols(), b.X == 0, respectProtect);
      for (int y = b.Y + 1; y < rows(); ++y) resetBufferLine(y, respectProtect);
      dirtyRowTracker_.MarkDirty(rows() - 1);
      break;
    case 1:
      dirtyRowTracker_.MarkDirty(b.Y);
      eraseInBufferLine(b.Y, 0, b.X + 1, true, respectProtect);
      // With 80 columns and X at 79 the entire row is erased, so the row below can no longer be a
      // continuation of it.
      if (b.X + 1 >= cols()) {
        if (BufferLine* below = b.Lines->Get(b.YBase + b.Y + 1)) below->IsWrapped = false;
      }
      for (int y = b.Y - 1; y >= 0; --y) resetBufferLine(y, respectProtect);
      dirtyRowTracker_.MarkDirty(0);
      break;
    case 2:
      // Marking the last row and then row 0 stretches the dirty interval over the whole screen.
      dirtyRowTracker_.MarkDirty(rows() - 1);
      for (int y = rows() - 1; y >= 0; --y) resetBufferLine(y, respectProtect);
      dirtyRowTracker_.MarkDirty(0);
      break;
    case 3: {
      // Everything before the last rows() lines is scrollback. With 1024 lines and 24 rows, 1000
      // are trimmed from the start, and YBase and YDisp drop by the same amount, so a YBase of
      // 1000 becomes 0 and still points at the same visible line.
      int s = b.Lines->Length() - rows();
      if (s > 0) {
        b.Lines->TrimStart(s);
        b.YBase = std::max(b.YBase - s, 0);
        b.YDisp = std::max(b.YDisp - s, 0);
      }
      if (&b == bufferService_.Buffers->Normal()) bufferService_.IsUserScrolling = false;
      break;
    }
    default:
      break;
  }
  return true;
}

bool InputHandler::eraseInLineImpl(const Params& p, bool respectProtect) {
  restrictCursor(cols());
  Buffer& b = buf();
  switch (first(p)) {
    case 0:
      eraseInBufferLine(b.Y, b.X, cols(), b.X == 0, respectProtect);
      break;
    case 1:
      eraseInBufferLine(b.Y, 0, b.X + 1, false, respectProtect);
      break;
    case 2:
      eraseInBufferLine(b.Y, 0, cols(), true, respectProtect);
      break;
    default:
      // An unknown mode changes nothing, so it returns before the row is marked dirty.
      return true;
  }
  dirtyRowTracker_.MarkDirty(b.Y);
  return true;
}

bool InputHandler::eraseChars(const Params& p) {
  restrictCursor();
  Buffer& b = buf();
  if (BufferLine* line = b.Lines->Get(b.YBase + b.Y)) {
    // Added in 64 bits, since X plus a huge count could overflow an int; the result is then cut to
    // the line's length.
    int64_t end = static_cast<int64_t>(b.X) + count(p);
    line->ReplaceCells(b.X, static_cast<int>(std::min<int64_t>(end, line->Len)), fillCell(), false);
    dirtyRowTracker_.MarkDirty(b.Y);
  }
  return true;
}

bool InputHandler::insertChars(const Params& p) {
  restrictCursor();
  Buffer& b = buf();
  if (BufferLine* line = b.Lines->Get(b.YBase + b.Y)) {
    line->InsertCells(b.X, std::min(count(p), line->Len), fillCell());
    dirtyRowTracker_.MarkDirty(b.Y);
  }
  return true;
}

bool InputHandler::deleteChars(const Params& p) {
  restrictCursor();
  Buffer& b = buf();
  if (BufferLine* line = b.Lines->Get(b.YBase + b.Y)) {
    line->DeleteCells(b.X, std::min(count(p), line->Len), fillCell());
    dirtyRowTracker_.MarkDirty(b.Y);
  }
  return true;
}

void InputHandler::removeLine(int absRow) { buf().Lines->Splice(absRow, 1, {}); }

void InputHandler::insertLine(int absRow, std::unique_ptr<BufferLine> line) {
  // A unique_ptr can't be copied out of an initializer list, so the row is moved into the vector
  // instead.
  std::vector<CircularList::Row> rows;
  rows.push_back(std::move(line));
  buf().Lines->Splice(absRow, 0, std::move(rows));
}

bool InputHandler::insertLines(const Params& p) {
  restrictCursor();
  Buffer& b = buf();
  if (b.Y < b.ScrollTop || b.Y > b.ScrollBottom) return true;
  // No more rows can be inserted than lie between the cursor and the bottom margin: with the
  // cursor on row 20 and the margin at 23, at most 4.
  int n = std::min(count(p), b.ScrollBottom - b.Y + 1);
  for (int i = 0; i < n; ++i) {
    // The removal must come first. Inserting first would push the bottom row one index further,
    // and the wrong line would be removed. Each pair keeps the list's length, so rows below the
    // region don't move.
    removeLine(b.YBase + b.ScrollBottom);
    insertLine(b.YBase + b.Y, b.GetBlankLine(&eraseAttrData()));
  }
  dirtyRowTracker_.MarkRangeDirty(b.Y, b.ScrollBottom);
  b.X = 0;
  return true;
}

bool InputHandler::deleteLines(const Params& p) {
  restrictCursor();
  Buffer& b = buf();
  if (b.Y < b.ScrollTop || b.Y > b.ScrollBottom) return true;
  int n = std::min(count(p), b.ScrollBottom - b.Y + 1);
  for (int i = 0; i < n; ++i) {
    // Removing the cursor's row pulls the following rows up by one, which leaves the index of the
    // bottom margin as the place for the blank line.
    removeLine(b.YBase + b.Y);
    insertLine(b.YBase + b.ScrollBottom, b.GetBlankLine(&eraseAttrData()));
  }
  dirtyRowTracker_.MarkRangeDirty(b.Y, b.ScrollBottom);
  b.X = 0;
  return true;
}

bool InputHandler::scrollUp(const Params& p) {
  Buffer& b = buf();
  int n = std::min(count(p), b.ScrollBottom - b.ScrollTop + 1);
  for (int i = 0; i < n; ++i) {
    // The top row of the region is dropped, not moved to the scrollback. The cursor neither moves
    // nor has to be inside the region.
    removeLine(b.YBase + b.ScrollTop);
    insertLine(b.YBase + b.ScrollBottom, b.GetBlankLine(&eraseAttrData()));
  }
  dirtyRowTracker_.MarkRangeDirty(b.ScrollTop, b.ScrollBottom);
  return true;
}

bool InputHandler::scrollDown(const Params& p) {
  Buffer& b = buf();
  int n = std::min(count(p), b.ScrollBottom - b.ScrollTop + 1);
  // Rows coming in at the top get default attributes here, whereas scrollUp uses the current erase
  // attributes.
  AttributeData def = DefaultAttrData();
  for (int i = 0; i < n; ++i) {
    removeLine(b.YBase + b.ScrollBottom);
    insertLine(b.YBase + b.ScrollTop, b.GetBlankLine(&def));
  }
  dirtyRowTracker_.MarkRangeDirty(b.ScrollTop, b.ScrollBottom);
  return true;
}

namespace {
// Applies fn to every row between the margins. The wrap flag is cleared afterwards because
// shifting cells sideways breaks the text flow from one row to the next.
template <typename Fn>
void eachRegionLine(Buffer& b, Fn fn) {
  for (int y = b.ScrollTop; y <= b.ScrollBottom; ++y) {
    if (BufferLine* line = b.Lines->Get(b.YBase + y)) {
      fn(*line);
      line->IsWrapped = false;
    }
  }
}
}  // namespace

bool InputHandler::scrollLeft(const Params& p) {
  Buffer& b = buf();
  if (b.Y > b.ScrollBottom || b.Y < b.ScrollTop) return true;
  int n = std::min(count(p), cols());
  // Fetched once and shared by all rows of the region.
  const CellData& f = fillCell();
  eachRegionLine(b, [&](BufferLine& l) { l.DeleteCells(0, n, f); });
  dirtyRowTracker_.MarkRangeDirty(b.ScrollTop, b.ScrollBottom);
  return true;
}

bool InputHandler::scrollRight(const Params& p) {
  Buffer& b = buf();
  if (b.Y > b.ScrollBottom || b.Y < b.ScrollTop) return true;
  int n = std::min(count(p), cols());
  const CellData& f = fillCell();
  eachRegionLine(b, [&](BufferLine& l) { l.InsertCells(0, n, f); });
  dirtyRowTracker_.MarkRangeDirty(b.ScrollTop, b.ScrollBottom);
  return true;
}

bool InputHandler::insertColumns(const Params& p) {
  Buffer& b = buf();
  if (b.Y > b.ScrollBottom || b.Y < b.ScrollTop) return true;
  int n = std::min(count(p), cols());
  const CellData& f = fillCell();
  // X may stand one past the last column, so it is brought back to a real cell: 80 becomes 79 on
  // an 80-column screen.
  int x = std::clamp(b.X, 0, cols() - 1);
  eachRegionLine(b, [&](BufferLine& l) { l.InsertCells(x, n, f); });
  dirtyRowTracker_.MarkRangeDirty(b.ScrollTop, b.ScrollBottom);
  return true;
}

bool InputHandler::deleteColumns(const Params& p) {
  Buffer& b = buf();
  if (b.Y > b.ScrollBottom || b.Y < b.ScrollTop) return true;
  int n = std::min(count(p), cols());
  const CellData& f = fillCell();
  int x = std::clamp(b.X, 0, cols() - 1);
  eachRegionLine(b, [&](BufferLine& l) { l.DeleteCells(x, n, f); });
  dirtyRowTracker_.MarkRangeDirty(b.ScrollTop, b.ScrollBottom);
  return true;
}

bool InputHandler::selectProtected(const Params& p) {
  int ps = first(p);
  if (ps == 1) {
    // Changes only the current attributes; cells already in the buffer keep their protection
    // state.
    curAttrData_.Bg |= bgflags::PROTECTED;
  } else if (ps == 0 || ps == 2) {
    curAttrData_.Bg &= ~bgflags::PROTECTED;
  }
  return true;
}

bool InputHandler::setScrollRegion(const Params& p) {
  int top = count(p);
  // A bottom that is missing, 0 or beyond the screen means the last row. On 24 rows, "5;100" gives
  // the zero-based margins 4 and 23.
  int bottom = p.Length >= 2 && p.Get(1) > 0 && p.Get(1) <= rows() ? p.Get(1) : rows();
  // The region needs at least two rows. Otherwise the request is ignored, and both the margins and
  // the cursor stay as they were.
  if (bottom > top) {
    Buffer& b = buf();
    b.ScrollTop = top - 1;
    b.ScrollBottom = bottom - 1;
    setCursor(0, 0);
  }
  return true;
}

}  // namespace zuv::xterm
