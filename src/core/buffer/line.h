// Lines of a document: immutable shared text handles, and the list that holds them.
//
// A line is one heap block (count, size, bytes); copying a handle shares the block, so
// consumers that keep per-line state recognise an unchanged line by handle identity
// (Line::Same) instead of comparing text. The list carries a storage generation that
// changes whenever its storage is replaced or reallocated; addresses are never used
// as identity because an allocator reuses them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::buffer {

class Line {
 public:
  Line() = default;  // the empty line
  explicit Line(std::string_view text);
  Line(const Line& o) noexcept : rep_(o.rep_) { Ref(); }
  Line(Line&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
  Line& operator=(const Line& o) noexcept {
    Line(o).swap(*this);
    return *this;
  }
  Line& operator=(Line&& o) noexcept {
    if (this != &o) {
      Unref();
      rep_ = o.rep_;
      o.rep_ = nullptr;
    }
    return *this;
  }
  ~Line() { Unref(); }
  void swap(Line& o) noexcept { std::swap(rep_, o.rep_); }

  std::string_view view() const { return rep_ ? std::string_view(Bytes(), rep_->size) : std::string_view(); }
  operator std::string_view() const { return view(); }  // NOLINT: reading a line is reading a view
  std::string str() const { return std::string(view()); }
  const char* data() const { return rep_ ? Bytes() : ""; }
  size_t size() const { return rep_ ? rep_->size : 0; }
  bool empty() const { return size() == 0; }

  // True when both handles share one text block. Every empty line is the same line.
  // Only meaningful while both handles are alive, which holding a Line guarantees.
  bool Same(const Line& o) const { return rep_ == o.rep_; }

  friend bool operator==(const Line& a, const Line& b) { return a.rep_ == b.rep_ || a.view() == b.view(); }
  friend bool operator==(const Line& a, std::string_view b) { return a.view() == b; }

 private:
  struct Rep {
    std::atomic<uint32_t> refs;
    size_t size;
  };
  const char* Bytes() const { return reinterpret_cast<const char*>(rep_ + 1); }
  void Ref() const {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void Unref() {
    if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Free(rep_);
    rep_ = nullptr;
  }
  static void Free(Rep* rep);

  Rep* rep_ = nullptr;
};

// A fresh value from a process-wide counter; never 0.
uint64_t NewGeneration();

// A list of lines with a storage generation. Copies are new storage (a new
// generation); a move carries the storage and its generation along.
class LineList {
 public:
  LineList() : gen_(NewGeneration()) {}
  LineList(std::initializer_list<std::string_view> texts);
  explicit LineList(std::vector<Line> lines) : lines_(std::move(lines)), gen_(NewGeneration()) {}
  LineList(const LineList& o) : lines_(o.lines_), gen_(NewGeneration()) {}
  LineList(LineList&& o) noexcept : lines_(std::move(o.lines_)), gen_(o.gen_) { o.gen_ = NewGeneration(); }
  LineList& operator=(const LineList& o);
  LineList& operator=(LineList&& o) noexcept;

  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  size_t capacity() const { return lines_.capacity(); }
  const Line& operator[](size_t i) const { return lines_[i]; }
  const Line& front() const { return lines_.front(); }
  const Line& back() const { return lines_.back(); }
  std::vector<Line>::const_iterator begin() const { return lines_.begin(); }
  std::vector<Line>::const_iterator end() const { return lines_.end(); }
  std::span<const Line> span() const { return lines_; }
  operator std::span<const Line>() const { return lines_; }  // NOLINT
  const std::vector<Line>& vec() const { return lines_; }

  // Changes exactly when the storage is replaced or reallocated.
  uint64_t Generation() const { return gen_; }

  void push_back(Line l);
  void push_back(std::string_view text) { push_back(Line(text)); }
  void reserve(size_t n);
  // Overwrites one entry; keeps the storage.
  void set(size_t i, Line l) { lines_[i] = std::move(l); }
  void pop_back() { lines_.pop_back(); }

  std::vector<std::string> Strings() const;

  friend bool operator==(const LineList& a, const LineList& b) { return a.lines_ == b.lines_; }

 private:
  friend class Buffer;
  std::vector<Line> lines_;
  uint64_t gen_;
};

}  // namespace zuv::buffer
