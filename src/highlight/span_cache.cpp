#include "highlight/span_cache.h"

#include <algorithm>
#include <utility>

namespace zuv::highlight {

spanCache::spanCache(size_t capacity) : capacity_(std::max<size_t>(1, capacity)) {}

int64_t spanCache::findAt(const textmate::LineResultPtr& r) const {
  if (index_.empty() || !r) return -1;
  const size_t mask = index_.size() - 1;
  for (size_t k = home(r.get()); index_[k] >= 0; k = (k + 1) & mask) {
    const entry& e = entries_[size_t(index_[k])];
    // Same owner: the very result, not one made where a freed one was.
    if (e.at == r.get() && !e.owner.owner_before(r) && !r.owner_before(e.owner)) return index_[k];
  }
  return -1;
}

const term::SpanList* spanCache::find(const textmate::LineResultPtr& r) const {
  const int64_t at = findAt(r);
  if (at < 0) return nullptr;
  const entry& e = entries_[size_t(at)];
  return e.tokens == r->Tokens.size() ? &e.spans : nullptr;
}

void spanCache::indexAt(int32_t at) {
  const size_t mask = index_.size() - 1;
  size_t k = home(entries_[size_t(at)].at);
  while (index_[k] >= 0) k = (k + 1) & mask;
  index_[k] = at;
}

void spanCache::unindexAt(int32_t at) {
  const size_t mask = index_.size() - 1;
  size_t i = home(entries_[size_t(at)].at);
  while (index_[i] != at) i = (i + 1) & mask;
  // Backward shift: an entry after the hole that may live in it moves up, so a probe
  // from any entry's home still reaches it without passing an empty slot.
  for (size_t j = (i + 1) & mask; index_[j] >= 0; j = (j + 1) & mask) {
    const size_t h = home(entries_[size_t(index_[j])].at);
    const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
    if (stays) continue;
    index_[i] = index_[j];
    i = j;
  }
  index_[i] = -1;
}

void spanCache::insert(const textmate::LineResultPtr& r, term::SpanList spans) {
  if (!r) return;
  entry e{r, r.get(), r->Tokens.size(), std::move(spans)};
  if (const int64_t at = findAt(r); at >= 0) {
    entries_[size_t(at)] = std::move(e);
    return;
  }
  if (entries_.size() < capacity_) {
    entries_.push_back(std::move(e));
    if (entries_.size() * 2 > index_.size()) {
      index_.assign(std::max<size_t>(16, index_.size() * 2), -1);
      for (size_t at = 0; at < entries_.size(); ++at) indexAt(int32_t(at));
    } else {
      indexAt(int32_t(entries_.size() - 1));
    }
    return;
  }
  const auto at = int32_t(next_);
  unindexAt(at);
  entries_[size_t(at)] = std::move(e);
  indexAt(at);
  next_ = (next_ + 1) % capacity_;
}

void spanCache::clear() {
  entries_.clear();
  index_.clear();
  next_ = 0;
}

}  // namespace zuv::highlight
