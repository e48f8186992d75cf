/*
 * Holds a normal and an alternate screen buffer, switches between them, and scrolls whichever is
 * active. Switching carries the cursor over and fires an activation event, which the service
 * passes on as a scroll event with the new buffer's YDisp. The alternate buffer has no scrollback,
 * is filled on activation and is emptied when left. Size, scrollback and pty mode are remembered
 * in the set because a reset builds both buffers anew. Scrolling a region that starts at the top
 * feeds the scrollback, while any other region only rotates its own rows.
 */
#include "xterm/buffer_set.h"

#include <algorithm>

namespace zuv::xterm {

BufferSet::BufferSet(int cols, int rows, int scrollback, int tabStopWidth, bool windowsPty)
    : cols_(cols), rows_(rows), scrollback_(scrollback), tabStopWidth_(tabStopWidth),
      windowsPty_(windowsPty) {
  Reset();
}

void BufferSet::Reset() {
  // Markers are disposed while their buffers still exist, since the assignments below destroy
  // those.
  if (normal_) normal_->ClearAllMarkers();
  if (alt_) alt_->ClearAllMarkers();
  normal_ = std::make_unique<Buffer>(cols_, rows_, scrollback_, tabStopWidth_, true, windowsPty_);
  normal_->FillViewportRows();
  alt_ = std::make_unique<Buffer>(cols_, rows_, 0, tabStopWidth_, false, windowsPty_);
  // Must follow the rebuild, as the old pointer refers to a destroyed buffer. During construction
  // nobody has subscribed yet, so this first event reaches no listener.
  active_ = normal_.get();
  OnBufferActivateEmitter.Fire(BufferActivateEvent{normal_.get(), alt_.get()});
  SetupTabStops();
}

void BufferSet::ActivateNormalBuffer() {
  if (active_ == normal_.get()) return;
  normal_->X = alt_->X;
  normal_->Y = alt_->Y;
  alt_->ClearAllMarkers();
  alt_->Clear();
  active_ = normal_.get();
  OnBufferActivateEmitter.Fire(BufferActivateEvent{normal_.get(), alt_.get()});
}

void BufferSet::ActivateAltBuffer(const AttributeData* fillAttrs) {
  if (active_ == alt_.get()) return;
  // The buffer was left without rows, so it needs its blank rows in fillAttrs before anyone sees
  // it as active.
  alt_->FillViewportRows(fillAttrs);
  alt_->X = normal_->X;
  alt_->Y = normal_->Y;
  active_ = alt_.get();
  OnBufferActivateEmitter.Fire(BufferActivateEvent{alt_.get(), normal_.get()});
}

void BufferSet::Resize(int cols, int rows) {
  // Stored so that a later Reset builds its buffers at this size.
  cols_ = cols;
  rows_ = rows;
  normal_->Resize(cols, rows);
  alt_->Resize(cols, rows);
  SetupTabStops(cols);
}

void BufferSet::SetupTabStops(int i) {
  normal_->SetupTabStops(i);
  alt_->SetupTabStops(i);
}

void BufferSet::SetWindowsPtyMode(bool v) {
  windowsPty_ = v;
  normal_->setWindowsPtyMode(v);
  alt_->setWindowsPtyMode(v);
}

void BufferSet::Dispose() {
  normal_->ClearAllMarkers();
  alt_->ClearAllMarkers();
  OnBufferActivateEmitter.Dispose();
}

namespace {
// Either setting alone turns the mode on.
bool windowsPtyOn(const TerminalOptions& o) {
  return !o.WindowsPty.Backend.empty() || o.WindowsPty.BuildNo != 0;
}
}  // namespace

BufferService::BufferService(OptionsService& options) : options_(options) {
  // At least two columns, enough for one wide character, and one row.
  Cols = std::max(options.Options.Cols, 2);
  Rows = std::max(options.Options.Rows, 1);
  Buffers = std::make_unique<BufferSet>(Cols, Rows, options.Options.Scrollback,
                                        options.Options.TabStopWidth, windowsPtyOn(options.Options));
  // Both callbacks capture this, so the destructor has to end the subscriptions before the object
  // goes away.
  windowsPtyOptionDisposable_ = options.OnSpecificOptionChange("windowsPty", [this] {
    Buffers->SetWindowsPtyMode(windowsPtyOn(options_.Options));
  });
  activateSubscription_ = Buffers->OnBufferActivateEmitter.Event(
      [this](BufferActivateEvent e) { OnScrollEmitter.Fire(e.ActiveBuffer->YDisp); });
}

BufferService::~BufferService() {
  if (windowsPtyOptionDisposable_) windowsPtyOptionDisposable_->Dispose();
  if (activateSubscription_) activateSubscription_->Dispose();
}

std::unique_ptr<BufferService> NewBufferService(OptionsService& options) {
  return std::make_unique<BufferService>(options);
}

void BufferService::Resize(int cols, int rows) {
  // Compared before the assignments below overwrite the old size.
  bool colsChanged = Cols != cols, rowsChanged = Rows != rows;
  Cols = cols;
  Rows = rows;
  Buffers->Resize(cols, rows);
  OnResizeEmitter.Fire(BufferResizeEvent{cols, rows, colsChanged, rowsChanged});
}

void BufferService::Reset() {
  Buffers->Reset();
  IsUserScrolling = false;
}

// Adds a blank line at the bottom of the scroll region. The cached blank is rebuilt only when the
// width or the erase colours change; the wrap flag is set on every call.
void BufferService::Scroll(const AttributeData& eraseAttr, bool isWrapped) {
  Buffer* buf = buffer();
  if (!cachedBlankLine_ || cachedBlankLine_->Len != Cols ||
      cachedBlankLine_->GetFg(0) != eraseAttr.Fg || cachedBlankLine_->GetBg(0) != eraseAttr.Bg) {
    cachedBlankLine_ = buf->GetBlankLine(&eraseAttr, isWrapped);
  }
  BufferLine& blank = *cachedBlankLine_;
  blank.IsWrapped = isWrapped;
  CircularList& lines = *buf->Lines;
  int topRow = buf->YBase + buf->ScrollTop;
  int bottomRow = buf->YBase + buf->ScrollBottom;

  if (buf->ScrollTop == 0) {
    // Sampled first, because adding a line can itself fill the ring.
    bool full = lines.IsFull();
    if (bottomRow == lines.Length() - 1) {
      if (full) {
        // Reuses the oldest row as the new bottom line; the ring keeps its length, so YBase stays.
        lines.Recycle()->CopyFrom(blank);
      } else {
        lines.Push(blank.Clone());
      }
    } else if (full) {
      // Rows below the region must stay put, so the new line is inserted above them. The oldest
      // row, about to drop out of the full ring, supplies the storage.
      CircularList::Row row = lines.Take(0);
      if (!row) row = blank.Clone();
      row->CopyFrom(blank);
      std::vector<CircularList::Row> rows;
      rows.push_back(std::move(row));
      lines.Splice(bottomRow + 1, 0, std::move(rows));
    } else {
      std::vector<CircularList::Row> rows;
      rows.push_back(blank.Clone());
      lines.Splice(bottomRow + 1, 0, std::move(rows));
    }
    if (!full) {
      ++buf->YBase;
      if (!IsUserScrolling) ++buf->YDisp;
    } else if (IsUserScrolling) {
      // The text moved up one index, so a reader scrolled back keeps seeing the same lines until
      // the top is reached.
      buf->YDisp = std::max(buf->YDisp - 1, 0);
    }
  } else {
    // Only the region rotates: its top row is lost and reused as the blank bottom row. Rows abcde
    // with region 1 to 3 become "acd", a blank, "e". A one-row region has count 0 and is just
    // blanked.
    int count = buf->ScrollBottom - buf->ScrollTop;
    CircularList::Row row = lines.Take(topRow);
    if (count > 0) lines.ShiftElements(topRow + 1, count, -1, false);
    if (!row) row = blank.Clone();
    row->CopyFrom(blank);
    lines.Set(bottomRow, std::move(row));
  }
  if (!IsUserScrolling) buf->YDisp = buf->YBase;
  OnScrollEmitter.Fire(buf->YDisp);
}

void BufferService::Dispose() {
  if (windowsPtyOptionDisposable_) windowsPtyOptionDisposable_->Dispose();
  OnResizeEmitter.Dispose();
  OnScrollEmitter.Dispose();
  Buffers->Dispose();
}

}  // namespace zuv::xterm
