#include "core/buffer/line.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zuv::buffer {

Line::Line(std::string_view text) {
  if (text.empty()) return;
  void* mem = ::operator new(sizeof(Rep) + text.size());
  rep_ = new (mem) Rep{{1}, text.size()};
  std::memcpy(reinterpret_cast<char*>(rep_ + 1), text.data(), text.size());
}

void Line::Free(Rep* rep) {
  rep->~Rep();
  ::operator delete(rep);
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
