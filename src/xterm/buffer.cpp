/*
 * Keeps a terminal screen's rows in a ring, with the cursor, tab stops and markers held consistent
 * with it. Y counts from YBase, the ring index of the first screen row, so the cursor sits on ring
 * row YBase + Y. Markers subscribe to the ring's trim, insert and delete events, and a disposed
 * marker takes itself out of the buffer's list. Resize adjusts the height first, then runs the
 * reflow step, and only then cuts rows to a narrower width.
 */
#include "xterm/buffer.h"

#include <algorithm>
#include <atomic>

namespace zuv::xterm {

namespace {
std::atomic<int64_t> markerCounter{0};
}

int64_t NextMarkerID() { return markerCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

// The flag is set first, so a listener that calls Dispose again returns at once. The subscriptions
// move to a local list before release, so nothing that runs meanwhile can change the vector being
// walked.
void Marker::Dispose() {
  if (IsDisposed) return;
  IsDisposed = true;
  Line = -1;
  onDisposeEmitter_.Fire();
  auto list = std::move(disposables_);
  disposables_.clear();
  for (auto& d : list)
    if (d) d->Dispose();
}

Buffer::Buffer(int cols, int rows, int scrollback, int tabStopWidth, bool hasScrollback,
               bool windowsPty)
    : cols_(std::max(cols, 2)),
      rows_(std::max(rows, 1)),
      hasScrollback_(hasScrollback),
      scrollback_(std::clamp(scrollback, 0, kMaxScrollback)),
      tabStopWidth_(tabStopWidth <= 0 ? 8 : tabStopWidth),
      windowsPty_(windowsPty),
      nullCell_(CellDataFromCharData(0, "", 1, 0)),
      whitespaceCell_(CellDataFromCharData(0, " ", 1, 32)),
      self_(std::make_shared<Buffer*>(this)) {
  Lines = std::make_unique<CircularList>(getCorrectBufferLength(rows_));
  ScrollBottom = rows_ - 1;
  SetupTabStops();
}

Buffer::~Buffer() {
  *self_ = nullptr;
}

int Buffer::getCorrectBufferLength(int rows) const {
  return hasScrollback_ ? rows + scrollback_ : rows;
}

const CellData& Buffer::GetNullCell(const AttributeData* attrs) {
  if (attrs) {
    nullCell_.Fg = attrs->Fg;
    nullCell_.Bg = attrs->Bg;
    nullCell_.Extended = attrs->Extended;
  } else {
    nullCell_.Fg = 0;
    nullCell_.Bg = 0;
    nullCell_.Extended = nullptr;
  }
  return nullCell_;
}

const CellData& Buffer::GetWhitespaceCell(const AttributeData* attrs) {
  if (attrs) {
    whitespaceCell_.Fg = attrs->Fg;
    whitespaceCell_.Bg = attrs->Bg;
    whitespaceCell_.Extended = attrs->Extended;
  } else {
    whitespaceCell_.Fg = 0;
    whitespaceCell_.Bg = 0;
    whitespaceCell_.Extended = nullptr;
  }
  return whitespaceCell_;
}

std::unique_ptr<BufferLine> Buffer::GetBlankLine(const AttributeData* attrs, bool isWrapped) {
  return NewBufferLine(cols_, &GetNullCell(attrs), isWrapped);
}

void Buffer::FillViewportRows(const AttributeData* attrs) {
  if (Lines->Length() != 0) return;
  for (int i = 0; i < rows_; ++i) Lines->Push(GetBlankLine(attrs));
}

void Buffer::Clear() {
  YDisp = YBase = Y = X = 0;
  Lines = std::make_unique<CircularList>(getCorrectBufferLength(rows_));
  ScrollTop = 0;
  ScrollBottom = rows_ - 1;
  SetupTabStops();
}

// A negative i rebuilds the stops from column 0; otherwise they are set from i, or from the stop
// before it. With width 8 and i = 20, PrevStop gives 16 and the loop marks 16, 24, 32 and so on.
// The loop needs a width above zero to end, which the constructor ensures by replacing other
// values with 8.
void Buffer::SetupTabStops(int i) {
  if (i < 0) {
    Tabs.clear();
    i = 0;
  } else if (!Tabs.contains(i) || !Tabs[i]) {
    i = PrevStop(i);
  }
  for (; i < cols_; i += tabStopWidth_) Tabs[i] = true;
}

// With no stop to the right the last column is returned: for 80 columns and stops at multiples of
// 8, x = 75 gives 79.
int Buffer::NextStop(int x) const {
  int i = x + 1;
  while (i < cols_) {
    auto it = Tabs.find(i);
    if (it != Tabs.end() && it->second) break;
    ++i;
  }
  return std::clamp(i, 0, cols_ - 1);
}

int Buffer::PrevStop(int x) const {
  int i = x - 1;
  while (i > 0) {
    auto it = Tabs.find(i);
    if (it != Tabs.end() && it->second) break;
    --i;
  }
  return std::clamp(i, 0, cols_ - 1);
}

MarkerPtr Buffer::AddMarker(int line) {
  auto m = std::make_shared<Marker>(NextMarkerID(), line);
  Markers.push_back(m);
  std::weak_ptr<Marker> wm = m;
  m->Register(Lines->OnTrimEmitter.Event([wm](int amount) {
    auto mk = wm.lock();
    if (!mk) return;
    mk->Line -= amount;
    if (mk->Line < 0) mk->Dispose();
  }));
  m->Register(Lines->OnInsertEmitter.Event([wm](InsertEvent e) {
    auto mk = wm.lock();
    if (mk && e.Index <= mk->Line) mk->Line += e.Amount;
  }));
  m->Register(Lines->OnDeleteEmitter.Event([wm](DeleteEvent e) {
    auto mk = wm.lock();
    if (!mk) return;
    // Deleting 2 rows at index 3 disposes markers on rows 3 and 4 and moves one on row 7 to row 5.
    // A marker just disposed has Line -1, so the next test leaves it alone.
    if (e.Index <= mk->Line && mk->Line < e.Index + e.Amount) mk->Dispose();
    if (e.Index < mk->Line) mk->Line -= e.Amount;
  }));
  std::weak_ptr<Buffer*> self = self_;
  const Marker* raw = m.get();
  m->Register(m->OnDispose([self, raw] {
    auto s = self.lock();
    if (s && *s) (*s)->removeMarker(raw);
  }));
  return m;
}

void Buffer::removeMarker(const Marker* m) {
  if (isClearing_) return;
  for (auto it = Markers.begin(); it != Markers.end(); ++it) {
    if (it->get() == m) {
      // Keep the marker alive until its own Dispose has finished.
      MarkerPtr keep = std::move(*it);
      Markers.erase(it);
      return;
    }
  }
}

void Buffer::disposeMarkersFrom(int line) {
  // Dispose leads removeMarker to erase from Markers, so the markers are collected first;
  // disposing inside that loop would invalidate its iterator.
  std::vector<MarkerPtr> gone;
  for (auto& m : Markers)
    if (m->Line >= line) gone.push_back(m);
  for (auto& m : gone) m->Dispose();
}

void Buffer::ClearMarkers(int line) {
  isClearing_ = true;
  std::vector<MarkerPtr> keep;
  std::vector<MarkerPtr> gone;
  for (auto& m : Markers) {
    if (m->Line == line) {
      gone.push_back(m);
    } else {
      keep.push_back(m);
    }
  }
  for (auto& m : gone) m->Dispose();
  Markers = std::move(keep);
  isClearing_ = false;
}

void Buffer::ClearAllMarkers() {
  isClearing_ = true;
  auto all = std::move(Markers);
  Markers.clear();
  for (auto& m : all) m->Dispose();
  isClearing_ = false;
}

void Buffer::Resize(int newCols, int newRows) {
  newCols = std::max(newCols, 2);
  newRows = std::max(newRows, 1);
  const CellData& nullCell = GetNullCell(nullptr);
  int newMax = getCorrectBufferLength(newRows);
  if (newMax > Lines->MaxLength()) Lines->SetMaxLength(newMax);

  if (Lines->Length() > 0) {
    if (cols_ < newCols) {
      for (int i = 0; i < Lines->Length(); ++i)
        if (BufferLine* l = Lines->Get(i)) l->Resize(newCols, nullCell);
    }
    int addToY = 0;
    if (rows_ < newRows) {
      for (int y = rows_; y < newRows; ++y) {
        if (Lines->Length() >= newRows + YBase) break;
        if (windowsPty_) {
          Lines->Push(NewBufferLine(newCols, &nullCell));
        } else if (YBase > 0 && Lines->Length() <= YBase + Y + addToY + 1) {
          --YBase;
          ++addToY;
          if (YDisp > 0) --YDisp;
        } else {
          Lines->Push(NewBufferLine(newCols, &nullCell));
        }
      }
    } else {
      for (int y = rows_; y > newRows; --y) {
        if (Lines->Length() <= newRows + YBase) break;
        // Rows below the cursor go first; once none are left, the top screen row moves into
        // scrollback. Shrinking 24 full rows to 22 with Y 23 gives YBase 2 and Y 21, the same ring
        // row.
        if (Lines->Length() > YBase + Y + 1) {
          Lines->Pop();
        } else {
          ++YBase;
          ++YDisp;
        }
      }
    }
    if (newMax < Lines->MaxLength()) {
      // Without scrollback the limit equals the screen height, so in that example 2 rows are
      // trimmed from the start and YBase returns to 0.
      int amount = Lines->Length() - newMax;
      if (amount > 0) {
        Lines->TrimStart(amount);
        YBase = std::max(YBase - amount, 0);
        YDisp = std::max(YDisp - amount, 0);
        SavedState.Y = std::max(SavedState.Y - amount, 0);
      }
      Lines->SetMaxLength(newMax);
    }
    X = std::min(X, newCols - 1);
    Y = std::min(Y, newRows - 1) + addToY;
    SavedState.X = std::min(SavedState.X, newCols - 1);
    ScrollTop = 0;
  }
  ScrollBottom = newRows - 1;
  // Rows popped below the cursor take their markers with them.
  disposeMarkersFrom(Lines->Length());
  if (isReflowEnabled()) reflow(newCols, newRows);
  // Every row keeps exactly cols cells, in both buffers.
  if (cols_ > newCols) {
    for (int i = 0; i < Lines->Length(); ++i)
      if (BufferLine* l = Lines->Get(i)) l->Resize(newCols, nullCell);
  }
  // The old size is kept until here because the steps above compare it with the new one.
  cols_ = newCols;
  rows_ = newRows;
  // The cursor must stay on a row that exists, whatever the steps above did to the row count.
  if (Lines->Length() > 0) Y = std::min(Y, std::max(Lines->Length() - YBase - 1, 0));
}

}  // namespace zuv::xterm
