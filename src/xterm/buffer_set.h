// The normal and alternate buffers, and the service owning size, scrolling and events.
#pragma once

#include <memory>

#include "xterm/buffer.h"
#include "xterm/event.h"
#include "xterm/options.h"

namespace zuv::xterm {

// Both pointers are borrowed from the BufferSet and become invalid at its next Reset.
struct BufferActivateEvent {
  Buffer* ActiveBuffer = nullptr;
  Buffer* InactiveBuffer = nullptr;
};

// The flags compare with the size before the resize; both are false when nothing changed.
struct BufferResizeEvent {
  int Cols = 0;
  int Rows = 0;
  bool ColsChanged = false;
  bool RowsChanged = false;
};

// Owns both buffers. Pointers from Active, Normal and Alt must be fetched again after Reset, which
// replaces the objects.
class BufferSet {
 public:
  BufferSet(int cols, int rows, int scrollback, int tabStopWidth, bool windowsPty);
  BufferSet(const BufferSet&) = delete;
  BufferSet& operator=(const BufferSet&) = delete;

  EventEmitter<BufferActivateEvent> OnBufferActivateEmitter;

  void Reset();
  void ActivateNormalBuffer();
  void ActivateAltBuffer(const AttributeData* fillAttrs);
  void Resize(int cols, int rows);
  void SetupTabStops(int i = -1);
  void SetWindowsPtyMode(bool v);
  void Dispose();

  Buffer* Active() const { return active_; }
  Buffer* Normal() const { return normal_.get(); }
  Buffer* Alt() const { return alt_.get(); }

 private:
  std::unique_ptr<Buffer> normal_;
  std::unique_ptr<Buffer> alt_;
  // Borrowed; refers to normal_ or alt_.
  Buffer* active_ = nullptr;
  // Kept for rebuilding the buffers in Reset.
  int cols_, rows_, scrollback_, tabStopWidth_;
  bool windowsPty_;
};

class BufferService {
 public:
  // Keeps a reference to options, which must outlive the service.
  explicit BufferService(OptionsService& options);
  ~BufferService();
  BufferService(const BufferService&) = delete;
  BufferService& operator=(const BufferService&) = delete;

  int Cols = 0;
  int Rows = 0;
  std::unique_ptr<BufferSet> Buffers;
  // While true, Scroll leaves the view on the text being read instead of jumping to YBase.
  bool IsUserScrolling = false;
  EventEmitter<BufferResizeEvent> OnResizeEmitter;
  EventEmitter<int> OnScrollEmitter;

  Buffer* buffer() const { return Buffers->Active(); }
  void Resize(int cols, int rows);
  void Reset();
  // Scrolls the active buffer's region up by one line, the new line at its bottom.
  void Scroll(const AttributeData& eraseAttr, bool isWrapped = false);
  void Dispose();

 private:
  OptionsService& options_;
  // Template row for Scroll; its contents are copied or cloned into the ring, so it never becomes
  // part of it.
  std::unique_ptr<BufferLine> cachedBlankLine_;
  DisposablePtr windowsPtyOptionDisposable_;
  DisposablePtr activateSubscription_;
};

std::unique_ptr<BufferService> NewBufferService(OptionsService& options);

}  // namespace zuv::xterm
