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

#include "base/fifo_cache.h"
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
  size_t size() const { return entries_.Size(); }

 private:
  struct entry {
    std::weak_ptr<const textmate::LineResult> owner;
    size_t tokens = 0;  // the result's token count when kept
    term::SpanList spans;
  };

  // The entry's place, or -1. The address only spreads the index; the owner decides.
  int64_t findAt(const textmate::LineResultPtr& r) const;
  static size_t hashOf(const textmate::LineResult* at) { return size_t(uintptr_t(at) >> 4); }

  size_t capacity_;
  base::FifoCache<entry> entries_;
};

}  // namespace zuv::highlight
