/*
 * Looks up and stores runs by the address hash of their line result, then confirms the match by
 * owner, so a reused address is a miss.
 */
#include "highlight/span_cache.h"

#include <algorithm>
#include <utility>

#include "base/same_owner.h"

namespace zuv::highlight {

// A capacity of zero becomes one.
spanCache::spanCache(size_t capacity) : capacity_(std::max<size_t>(1, capacity)) {}

int64_t spanCache::findAt(const textmate::LineResultPtr& r) const {
  if (!r) return -1;
  // Same owner: the very result, not one made where a freed one was.
  return entries_.Find(hashOf(r.get()),
                       [&](const entry& e) { return base::SameOwner(e.owner, r); });
}

const term::SpanList* spanCache::find(const textmate::LineResultPtr& r) const {
  const int64_t at = findAt(r);
  if (at < 0) return nullptr;
  const entry& e = entries_.At(at);
  // A result whose token count changed since insert no longer fits its runs, so it counts as a
  // miss.
  return e.tokens == r->Tokens.size() ? &e.spans : nullptr;
}

void spanCache::insert(const textmate::LineResultPtr& r, term::SpanList spans) {
  if (!r) return;
  entry e{r, r->Tokens.size(), std::move(spans)};
  if (const int64_t at = findAt(r); at >= 0) {
    // Replaced in place, without a second entry.
    entries_.At(at) = std::move(e);
    return;
  }
  entries_.Insert(hashOf(r.get()), std::move(e), capacity_);
}

void spanCache::clear() { entries_.Clear(); }

}  // namespace zuv::highlight
