#include "core/buffer/line.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zuv::buffer {

namespace {

constexpr std::align_val_t kBlockAlign{LinePacker::kBlockBytes};
// The block's count, then lines from here on at even offsets.
constexpr size_t kBlockHead = 8;
constexpr size_t kLineHead = sizeof(uint32_t);

std::atomic<uint32_t>* BlockCount(uintptr_t line) {
  return reinterpret_cast<std::atomic<uint32_t>*>(line & ~(uintptr_t(LinePacker::kBlockBytes) - 1));
}

void FreeBlock(std::atomic<uint32_t>* count) {
  count->~atomic();
  ::operator delete(static_cast<void*>(count), kBlockAlign);
}

}  // namespace

Line::Line(std::string_view text) {
  if (text.empty()) return;
  void* mem = ::operator new(sizeof(Rep) + text.size());
  Rep* rep = new (mem) Rep{{1}, text.size()};
  std::memcpy(reinterpret_cast<char*>(rep + 1), text.data(), text.size());
  p_ = reinterpret_cast<uintptr_t>(rep);
}

std::atomic<uint32_t>* Line::Count() const { return (p_ & kPacked) ? BlockCount(p_) : &rep()->refs; }

void Line::Free(uintptr_t p) {
  if (p & kPacked) {
    FreeBlock(BlockCount(p));
    return;
  }
  Rep* rep = reinterpret_cast<Rep*>(p);
  rep->~Rep();
  ::operator delete(rep);
}

LinePacker::~LinePacker() { release(); }

void LinePacker::release() {
  if (!block_) return;
  auto* count = reinterpret_cast<std::atomic<uint32_t>*>(block_);
  if (count->fetch_sub(1, std::memory_order_acq_rel) == 1) FreeBlock(count);
  block_ = nullptr;
}

Line LinePacker::Add(std::string_view text) {
  if (text.empty()) return Line();
  // A line that would fill most of a block is a block of its own.
  if (text.size() > kBlockBytes / 4) return Line(text);
  used_ += used_ & 1;
  if (!block_ || used_ + kLineHead + text.size() > kBlockBytes) {
    release();
    block_ = static_cast<char*>(::operator new(kBlockBytes, kBlockAlign));
    new (block_) std::atomic<uint32_t>(1);
    used_ = kBlockHead;
  }
  char* head = block_ + used_;
  const auto n = static_cast<uint32_t>(text.size());
  std::memcpy(head, &n, sizeof n);
  std::memcpy(head + kLineHead, text.data(), text.size());
  used_ += kLineHead + text.size();
  reinterpret_cast<std::atomic<uint32_t>*>(block_)->fetch_add(1, std::memory_order_relaxed);
  Line l;
  l.p_ = reinterpret_cast<uintptr_t>(head) | Line::kPacked;
  return l;
}

uint64_t NewGeneration() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

LineList::LineList(std::initializer_list<std::string_view> texts) : gen_(NewGeneration()) {
  lines_.reserve(texts.size());
  for (auto t : texts) lines_.emplace_back(t);
}

LineList& LineList::operator=(const LineList& o) {
  if (this != &o) {
    lines_ = o.lines_;
    gen_ = NewGeneration();
  }
  return *this;
}

LineList& LineList::operator=(LineList&& o) noexcept {
  if (this != &o) {
    lines_ = std::move(o.lines_);
    gen_ = o.gen_;
    o.gen_ = NewGeneration();
  }
  return *this;
}

void LineList::push_back(Line l) {
  if (lines_.size() == lines_.capacity()) gen_ = NewGeneration();
  lines_.push_back(std::move(l));
}

void LineList::reserve(size_t n) {
  if (n > lines_.capacity()) gen_ = NewGeneration();
  lines_.reserve(n);
}

std::vector<std::string> LineList::Strings() const {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& l : lines_) out.emplace_back(l.view());
  return out;
}

}  // namespace zuv::buffer
