/*
 * Stores rows in a ring where logical index i lives in slot (startIdx_ + i) % slot count, so
 * dropping the oldest row just advances startIdx_. Slots double in number until there are maxLen_
 * of them. The ring can be full only once all those slots exist, and Push and Recycle rely on this
 * to reuse the oldest slot. Push, Recycle, Splice, TrimStart and ShiftElements report dropped rows
 * through the emitters, while Pop, SetLength and SetMaxLength change the length silently.
 */
#include "xterm/circular_list.h"

#include <algorithm>

#include "xterm/fatal.h"

namespace zuv::xterm {

namespace {
constexpr int kInitialSlots = 64;
}

// At least one slot must exist, because cyclic() takes a remainder by the slot count. A capacity
// of 1000 starts with 64 slots.
CircularList::CircularList(int maxLen) : maxLen_(std::max(maxLen, 1)) {
  array_.resize(static_cast<size_t>(std::min(maxLen_, kInitialSlots)));
}

void CircularList::reserveRows(int want) {
  want = std::min(want, maxLen_);
  if (static_cast<size_t>(want) <= array_.size()) return;
  size_t cap = std::max(static_cast<size_t>(want), array_.size() * 2);
  cap = std::min(cap, static_cast<size_t>(maxLen_));
  std::vector<Row> n(cap);
  // A new slot count changes what cyclic() yields, so rows are laid out again from slot 0 in
  // logical order. With 64 slots, a capacity of 100 and want = 65, the doubled 128 is cut to 100.
  for (int i = 0; i < length_; ++i) n[static_cast<size_t>(i)] = std::move(array_[cyclic(i)]);
  array_.swap(n);
  startIdx_ = 0;
}

BufferLine* CircularList::Get(int i) const {
  if (i < 0 || i >= length_) return nullptr;
  return array_[cyclic(i)].get();
}

void CircularList::Set(int i, Row row) {
  if (i < 0 || i >= length_) return;
  array_[cyclic(i)] = std::move(row);
}

// The length does not change, so Get returns nullptr for this index until Set fills it.
CircularList::Row CircularList::Take(int i) {
  if (i < 0 || i >= length_) return nullptr;
  return std::move(array_[cyclic(i)]);
}

void CircularList::Push(Row row) {
  if (length_ == maxLen_) {
    // In a full ring cyclic(length_) wraps round to the oldest slot. The assignment destroys that
    // row, and advancing the start makes its slot the last one.
    array_[cyclic(length_)] = std::move(row);
    startIdx_ = static_cast<int>((static_cast<size_t>(startIdx_) + 1) % array_.size());
    OnTrimEmitter.Fire(1);
    return;
  }
  reserveRows(length_ + 1);
  array_[cyclic(length_)] = std::move(row);
  ++length_;
}

// Makes the oldest row the last one and returns it with its old contents still in place. The ring
// keeps ownership.
BufferLine* CircularList::Recycle() {
  if (length_ != maxLen_)
    Fatal("CircularList.Recycle: buffer not full (length=%d, maxLen=%d)", length_, maxLen_);
  startIdx_ = static_cast<int>((static_cast<size_t>(startIdx_) + 1) % array_.size());
  OnTrimEmitter.Fire(1);
  return array_[cyclic(length_ - 1)].get();
}

CircularList::Row CircularList::Pop() {
  if (length_ == 0) return nullptr;
  Row r = std::move(array_[cyclic(length_ - 1)]);
  --length_;
  return r;
}

void CircularList::Splice(int start, int deleteCount, std::vector<Row> rows) {
  start = std::clamp(start, 0, length_);
  deleteCount = std::clamp(deleteCount, 0, length_ - start);
  if (deleteCount > 0) {
    for (int i = start; i < length_ - deleteCount; ++i)
      array_[cyclic(i)] = std::move(array_[cyclic(i + deleteCount)]);
    length_ -= deleteCount;
    OnDeleteEmitter.Fire(DeleteEvent{start, deleteCount});
  }
  int n = static_cast<int>(rows.size());
  if (n > 0) {
    reserveRows(length_ + n);
    for (int i = length_ - 1; i >= start; --i) array_[cyclic(i + n)] = std::move(array_[cyclic(i)]);
    for (int i = 0; i < n; ++i) array_[cyclic(start + i)] = std::move(rows[static_cast<size_t>(i)]);
    // Fires before length_ grows, so a listener that reads Length() still sees the count without
    // the new rows.
    OnInsertEmitter.Fire(InsertEvent{start, n});
  }
  if (length_ + n > maxLen_) {
    // With a capacity of 5, four rows and two appended, excess is 1: the second new row wraps onto
    // the oldest slot, the start advances by one and the length ends at 5.
    int excess = length_ + n - maxLen_;
    startIdx_ = static_cast<int>((static_cast<size_t>(startIdx_) + static_cast<size_t>(excess)) %
                                 array_.size());
    length_ = maxLen_;
    OnTrimEmitter.Fire(excess);
  } else {
    length_ += n;
  }
}

// Rows cut off stay in their slots until something overwrites them. The event fires even for a
// count of 0.
void CircularList::TrimStart(int count) {
  count = std::clamp(count, 0, length_);
  startIdx_ = static_cast<int>((static_cast<size_t>(startIdx_) + static_cast<size_t>(count)) %
                               array_.size());
  length_ -= count;
  OnTrimEmitter.Fire(count);
}

void CircularList::ShiftElements(int start, int count, int offset, bool fillVacated) {
  if (count <= 0) return;
  if (start < 0 || start >= length_)
    Fatal("CircularList.ShiftElements: start %d out of range [0, %d)", start, length_);
  if (start + offset < 0) Fatal("CircularList.ShiftElements: cannot shift elements beyond index 0");
  int from, to;  // logical range left without a row
  if (offset > 0) {
    reserveRows(start + count + offset);
    for (int i = count - 1; i >= 0; --i)
      array_[cyclic(start + i + offset)] = std::move(array_[cyclic(start + i)]);
    int trimmed = 0;
    int expanded = start + count + offset - length_;
    if (expanded > 0) {
      length_ += expanded;
      while (length_ > maxLen_) {
        --length_;
        startIdx_ = static_cast<int>((static_cast<size_t>(startIdx_) + 1) % array_.size());
        ++trimmed;
        OnTrimEmitter.Fire(1);
      }
    }
    // Moving rows 2-4 of 5 by +1 extends the length to 6 and leaves index 2 empty: from = 2, to =
    // 3. Each trimmed row lowers both bounds by one.
    from = start - trimmed;
    to = start + std::min(offset, count) - trimmed;
  } else {
    // Going front to back, each row is read before its slot is overwritten by a later one.
    for (int i = 0; i < count; ++i)
      array_[cyclic(start + i + offset)] = std::move(array_[cyclic(start + i)]);
    from = std::max(start + count + offset, start);
    to = start + count;
  }
  if (!fillVacated) return;
  // Rows left behind show what moved away, as copies, so that no slot is empty.
  for (int i = std::max(from, 0); i < to && i < length_; ++i) {
    if (array_[cyclic(i)]) continue;
    const BufferLine* moved = Get(std::clamp(i + offset, 0, length_ - 1));
    array_[cyclic(i)] = moved ? moved->Clone() : NewBufferLine(2);
  }
}

// Shrinking keeps the rows at the front and drops those at the end.
void CircularList::SetMaxLength(int n) {
  n = std::max(n, 1);
  if (n == maxLen_) return;
  int keep = std::min(length_, n);
  std::vector<Row> a(static_cast<size_t>(std::max(std::min(n, std::max(keep, kInitialSlots)), 1)));
  for (int i = 0; i < keep; ++i) a[static_cast<size_t>(i)] = std::move(array_[cyclic(i)]);
  array_.swap(a);
  startIdx_ = 0;
  maxLen_ = n;
  length_ = keep;
}

void CircularList::SetLength(int n) {
  n = std::clamp(n, 0, maxLen_);
  if (n > length_) {
    reserveRows(n);
    // These slots may still hold rows from an earlier shrink, so they are cleared to read as
    // empty.
    for (int i = length_; i < n; ++i) array_[cyclic(i)].reset();
  }
  length_ = n;
}

void CircularList::Dispose() {
  OnDeleteEmitter.Dispose();
  OnInsertEmitter.Dispose();
  OnTrimEmitter.Dispose();
}

}  // namespace zuv::xterm
