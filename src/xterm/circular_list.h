// The ring of rows of a screen buffer. Rows are owned by the ring; a full ring recycles
// the row that falls off instead of allocating. Slots are allocated as rows arrive (up
// to the capacity), not all at once.
#pragma once

#include <memory>
#include <vector>

#include "xterm/buffer_line.h"
#include "xterm/event.h"

namespace zuv::xterm {

struct InsertEvent {
  int Index = 0;
  int Amount = 0;
};
using DeleteEvent = InsertEvent;

class CircularList {
 public:
  using Row = std::unique_ptr<BufferLine>;

  explicit CircularList(int maxLen);
  CircularList(const CircularList&) = delete;
  CircularList& operator=(const CircularList&) = delete;

  EventEmitter<DeleteEvent> OnDeleteEmitter;
  EventEmitter<InsertEvent> OnInsertEmitter;
  EventEmitter<int> OnTrimEmitter;

  BufferLine* Get(int i) const;
  void Set(int i, Row row);
  // Takes the row out of its slot, leaving the slot empty.
  Row Take(int i);
  int Length() const { return length_; }
  int MaxLength() const { return maxLen_; }
  bool IsFull() const { return length_ == maxLen_; }
  // Slots allocated so far (never more than MaxLength).
  size_t SlotCount() const { return array_.size(); }

  void Push(Row row);
  BufferLine* Recycle();
  Row Pop();
  void Splice(int start, int deleteCount, std::vector<Row> rows);
  void TrimStart(int count);
  // fillVacated=false leaves the slots a shift empties for the caller to fill.
  void ShiftElements(int start, int count, int offset, bool fillVacated = true);
  void SetMaxLength(int n);
  void SetLength(int n);
  void Dispose();

 private:
  size_t cyclic(int i) const {
    return (static_cast<size_t>(startIdx_) + static_cast<size_t>(i)) % array_.size();
  }
  // Makes room for `want` rows (at most maxLen_), keeping the logical order.
  void reserveRows(int want);

  std::vector<Row> array_;
  int startIdx_ = 0;
  int length_ = 0;
  int maxLen_ = 0;
};

}  // namespace zuv::xterm
