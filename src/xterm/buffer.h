// A screen buffer: the ring of rows, cursor, scroll region, tab stops, saved cursor and
// the markers that follow rows as lines are trimmed, inserted and deleted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "xterm/attributes.h"
#include "xterm/buffer_line.h"
#include "xterm/charsets.h"
#include "xterm/circular_list.h"
#include "xterm/event.h"

namespace zuv::xterm {

// Most scrollback lines a buffer keeps, whatever it is asked for: row indexes then fit
// an int and the ring never asks for more memory than a user could mean.
inline constexpr int kMaxScrollback = 100000;

struct SavedCursorState {
  int X = 0;
  int Y = 0;
  AttributeData CurAttrData = DefaultAttrData();
  const xterm::Charset* Charset = nullptr;
  std::vector<const xterm::Charset*> Charsets;
  int GLevel = 0;
  bool OriginMode = false;
  bool WraparoundMode = true;
};

class Marker {
 public:
  Marker(int64_t id, int line) : id(id), Line(line) {}
  Marker(const Marker&) = delete;
  Marker& operator=(const Marker&) = delete;

  int64_t id;
  int Line;
  bool IsDisposed = false;

  int64_t ID() const { return id; }
  void Dispose();
  DisposablePtr OnDispose(std::function<void()> fn) { return onDisposeEmitter_.Event(std::move(fn)); }
  void Register(DisposablePtr d) { disposables_.push_back(std::move(d)); }

 private:
  std::vector<DisposablePtr> disposables_;
  EventEmitter<> onDisposeEmitter_;
};
using MarkerPtr = std::shared_ptr<Marker>;

// Cells of row i of a wrapped group that belong to its text.
int getWrappedLineTrimmedLength(const std::vector<BufferLine*>& lines, int i, int cols);
// Text length of each row of a wrapped group rewrapped from oldCols to newCols.
std::vector<int> reflowSmallerGetNewLineLengths(const std::vector<BufferLine*>& wrapped, int oldCols,
                                                int newCols);

// The next process-wide marker id (the first is 1).
int64_t NextMarkerID();

class Buffer {
 public:
  Buffer(int cols, int rows, int scrollback, int tabStopWidth, bool hasScrollback,
         bool windowsPty);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  std::unique_ptr<CircularList> Lines;
  int YDisp = 0;
  int YBase = 0;
  int Y = 0;
  int X = 0;
  int ScrollTop = 0;
  int ScrollBottom = 0;
  std::map<int, bool> Tabs;
  SavedCursorState SavedState;
  std::vector<MarkerPtr> Markers;

  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  bool HasScrollback() const { return hasScrollback_; }
  bool WindowsPty() const { return windowsPty_; }
  void setWindowsPtyMode(bool v) { windowsPty_ = v; }

  int getCorrectBufferLength(int rows) const;
  bool isReflowEnabled() const { return hasScrollback_; }

  // The shared null cell with these attributes (default when null); use it at once.
  const CellData& GetNullCell(const AttributeData* attrs = nullptr);
  const CellData& GetWhitespaceCell(const AttributeData* attrs = nullptr);
  std::unique_ptr<BufferLine> GetBlankLine(const AttributeData* attrs, bool isWrapped = false);
  void FillViewportRows(const AttributeData* attrs = nullptr);
  void Clear();
  void SetupTabStops(int i = -1);
  int NextStop(int x) const;
  int PrevStop(int x) const;
  void Resize(int newCols, int newRows);

  MarkerPtr AddMarker(int line);
  void ClearMarkers(int line);
  void ClearAllMarkers();
  void Dispose() { ClearAllMarkers(); }

  // Rewraps wrapped rows at a new width (step of Resize, normal buffer only).
  void reflow(int newCols, int newRows);
  void reflowLarger(int newCols, int newRows);
  void reflowSmaller(int newCols, int newRows);

 private:
  void removeMarker(const Marker* m);
  // Disposes the markers of rows `line` and below, which a pop has taken or is about to take.
  void disposeMarkersFrom(int line);

  int cols_;
  int rows_;
  bool hasScrollback_;
  int scrollback_;
  int tabStopWidth_;
  bool windowsPty_;
  bool isClearing_ = false;
  CellData nullCell_;
  CellData whitespaceCell_;
  // Cleared on destruction so marker listeners left behind do nothing.
  std::shared_ptr<Buffer*> self_;
};

}  // namespace zuv::xterm
