// Lines of a document: immutable shared text handles, and the list that holds them.
//
// A line is a shared text block; copying a handle shares the block, so
// consumers that keep per-line state recognise an unchanged line by handle identity
// (Line::Same) instead of comparing text. The list carries a storage generation that
// changes whenever its storage is replaced or reallocated; addresses are never used
// as identity because an allocator reuses them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::buffer {

struct ColumnIndex;

class Line {
 public:
  Line() = default;  // the empty line
  explicit Line(std::string_view text);
  // The pieces one after another, in one block: an edit builds its line without a
  // scratch string.
  static Line Concat(std::string_view a, std::string_view b, std::string_view c = {});
  Line(const Line& o) noexcept : p_(o.p_) { Ref(); }
  Line(Line&& o) noexcept : p_(o.p_) { o.p_ = 0; }
  Line& operator=(const Line& o) noexcept {
    Line(o).swap(*this);
    return *this;
  }
  Line& operator=(Line&& o) noexcept {
    if (this != &o) {
      Unref();
      p_ = o.p_;
      o.p_ = 0;
    }
    return *this;
  }
  ~Line() { Unref(); }
  void swap(Line& o) noexcept { std::swap(p_, o.p_); }

  std::string_view view() const {
    if (!p_) return {};
    if (p_ & kPacked) {
      const auto* head = reinterpret_cast<const unsigned char*>(p_ & ~kPacked);
      if (head[0] != kLongSize) return std::string_view(reinterpret_cast<const char*>(head + 1), head[0]);
      uint32_t n;
      std::memcpy(&n, head + 1, sizeof n);
      return std::string_view(reinterpret_cast<const char*>(head + 1 + sizeof n), n);
    }
    return std::string_view(reinterpret_cast<const char*>(rep() + 1), rep()->size);
  }
  operator std::string_view() const { return view(); }  // NOLINT: reading a line is reading a view
  std::string str() const { return std::string(view()); }
  const char* data() const { return p_ ? view().data() : ""; }
  size_t size() const { return view().size(); }
  bool empty() const { return p_ == 0 || size() == 0; }

  // The column marks of a long line that is a block of its own (column_index.h): built
  // on the first call, shared by every handle, carried over by Edit. Null for other
  // lines. Any thread may call it.
  const ColumnIndex* Columns() const;
  // The old line with `removed` bytes at byte `at` replaced by `insert` (which may lie
  // in the old line). Marks the old line has built are carried over, re-walked only
  // around the edit. A long result gets room to grow (EditInPlace).
  static Line Edit(const Line& old, size_t at, size_t removed, std::string_view insert);
  // The same edit made in l's own block, when l is the only handle of it and the block
  // has room: no other handle can see the change, and typing on a line of megabytes
  // then costs what moves. False, l unchanged, otherwise.
  static bool EditInPlace(Line& l, size_t at, size_t removed, std::string_view insert);

  // True when both handles share one text block. Every empty line is the same line.
  // Only meaningful while both handles are alive, which holding a Line guarantees.
  bool Same(const Line& o) const { return p_ == o.p_; }

  friend bool operator==(const Line& a, const Line& b) { return a.p_ == b.p_ || a.view() == b.view(); }
  friend bool operator==(const Line& a, std::string_view b) { return a.view() == b; }

 private:
  friend class LinePacker;
  // A line is its own block (count, size, bytes), or, tagged by the top bit, a
  // (size, bytes) record inside a shared block of many lines (LinePacker) whose
  // count sits at the block's aligned start. The record's size is one byte, or
  // kLongSize and four bytes: most lines are short, and a record needs no alignment.
  // User-space addresses never have the top bit set.
  static_assert(sizeof(uintptr_t) == 8, "packed lines tag the top bit of a 64-bit address");
  static constexpr uintptr_t kPacked = uintptr_t(1) << 63;
  static constexpr unsigned char kLongSize = 0xFF;
  struct Rep {
    std::atomic<uint32_t> refs;
    uint32_t spare;  // bytes allocated past the text
    size_t size;
    std::atomic<const ColumnIndex*> cols;  // owned; null until built
  };
  // An own block for n bytes and room for spare more.
  static Line allocate(size_t n, size_t spare);
  Rep* rep() const { return reinterpret_cast<Rep*>(p_); }
  void Ref() const {
    if (p_) Count()->fetch_add(1, std::memory_order_relaxed);
  }
  void Unref() {
    if (p_ && Count()->fetch_sub(1, std::memory_order_acq_rel) == 1) Free(p_);
    p_ = 0;
  }
  std::atomic<uint32_t>* Count() const;
  static void Free(uintptr_t p);

  uintptr_t p_ = 0;
};

// Builds many lines into shared blocks: one allocation per block instead of one per
// line, and a few bytes of overhead per line. A block is freed with its last line.
class LinePacker {
 public:
  // Huge pages make a large load's first touches few, but each costs the clearing of a
  // whole huge page: worth it only where the packer fills many blocks.
  enum class Pages { Huge, Small };
  explicit LinePacker(Pages pages = Pages::Huge) : pages_(pages) {}
  ~LinePacker();
  LinePacker(const LinePacker&) = delete;
  LinePacker& operator=(const LinePacker&) = delete;

  Line Add(std::string_view text);

  static constexpr size_t kBlockBytes = size_t(1) << 20;

 private:
  void release();
  // The block being filled. The packer holds one count on it and a reserve of
  // kReserve more, one for each line it may yet hand out: a line costs no atomic step,
  // and the reserve left is given back when the block is done.
  char* block_ = nullptr;
  size_t used_ = 0;
  uint32_t handed_ = 0;
  static constexpr uint32_t kReserve = uint32_t(1) << 20;
  static_assert(kBlockBytes / 2 < kReserve, "a block holds fewer lines than the reserve");
  Pages pages_;
};

// A fresh value from a process-wide counter; never 0.
uint64_t NewGeneration();

// A list of lines with a storage generation. A copy shares the storage until either
// side changes it (a copy costs one reference, so a worker can take a private
// snapshot of a huge document for free); each copy has its own generation. A move
// carries the storage and its generation along.
class LineList {
 public:
  LineList() : gen_(NewGeneration()) {}
  LineList(std::initializer_list<std::string_view> texts);
  explicit LineList(std::vector<Line> lines);
  LineList(const LineList& o) : lines_(o.lines_), gen_(NewGeneration()) {}
  LineList(LineList&& o) noexcept : lines_(std::move(o.lines_)), gen_(o.gen_) { o.gen_ = NewGeneration(); }
  LineList& operator=(const LineList& o);
  LineList& operator=(LineList&& o) noexcept;

  size_t size() const { return lines_ ? lines_->size() : 0; }
  bool empty() const { return size() == 0; }
  size_t capacity() const { return lines_ ? lines_->capacity() : 0; }
  const Line& operator[](size_t i) const { return (*lines_)[i]; }
  const Line& front() const { return lines_->front(); }
  const Line& back() const { return lines_->back(); }
  std::vector<Line>::const_iterator begin() const { return vec().begin(); }
  std::vector<Line>::const_iterator end() const { return vec().end(); }
  std::span<const Line> span() const { return vec(); }
  operator std::span<const Line>() const { return vec(); }  // NOLINT
  // Valid until this list next changes; a change may move it to new storage.
  const std::vector<Line>& vec() const;

  // Changes exactly when the storage is replaced or reallocated, which includes a
  // change while the storage is shared with a copy.
  uint64_t Generation() const { return gen_; }

  void push_back(Line l);
  void push_back(std::string_view text) { push_back(Line(text)); }
  void reserve(size_t n);
  void set(size_t i, Line l) { mut()[i] = std::move(l); }
  void pop_back() { mut().pop_back(); }

  std::vector<std::string> Strings() const;

  friend bool operator==(const LineList& a, const LineList& b) { return a.lines_ == b.lines_ || a.vec() == b.vec(); }

 private:
  friend class Buffer;
  // The storage, unshared (copied first when a copy holds it too) and ready to change.
  std::vector<Line>& mut();
  bool shared() const;
  // Takes new storage.
  void adopt(std::vector<Line> lines);

  std::shared_ptr<std::vector<Line>> lines_;  // null: no lines
  uint64_t gen_;
};

}  // namespace zuv::buffer
