// The runs made from line results, kept first in, first out up to a capacity and found
// through an open-addressed index. An entry knows its result by the result's owner (its
// shared control block), which the entry keeps while it lives: a result freed and
// another made at the same address is a different result, and the entry does not keep
// the freed result's tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "term/span.h"
#include "textmate/document.h"

namespace zuv::highlight {

class spanCache {
 public:
  explicit spanCache(size_t capacity);

  // The runs kept for r, or null.
  const term::SpanList* find(const textmate::LineResultPtr& r) const;
  // Keeps the runs of r, replacing those it had; the oldest entry goes when full.
  void insert(const textmate::LineResultPtr& r, term::SpanList spans);
  void clear();
  size_t size() const { return entries_.size(); }

 private:
  struct entry {
    std::weak_ptr<const textmate::LineResult> owner;
    const textmate::LineResult* at = nullptr;  // spreads the index; never compared alone
    size_t tokens = 0;                         // the result's token count when kept
    term::SpanList spans;
  };

  // The entry's place in entries_, or -1.
  int64_t findAt(const textmate::LineResultPtr& r) const;
  size_t home(const textmate::LineResult* at) const {
    return size_t(((uintptr_t(at) >> 4) * 0x9E3779B97F4A7C15ull) >> 32) & (index_.size() - 1);
  }
  void indexAt(int32_t at);
  void unindexAt(int32_t at);

  size_t capacity_;
  std::vector<entry> entries_;  // in the order they came, a ring once full
  std::vector<int32_t> index_;  // places in entries_ by home, -1 empty; at most half full
  size_t next_ = 0;             // the oldest entry once full
};

}  // namespace zuv::highlight
