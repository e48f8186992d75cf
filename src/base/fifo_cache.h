// A cache that keeps its entries first in, first out up to a capacity and finds them
// through an open-addressed index: no node per entry, and neither growing the index nor
// letting the oldest entry go hashes a key again (each entry's hash is kept beside it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zuv::base {

template <class Entry>
class FifoCache {
 public:
  // The place of the entry filed under hash for which same(entry) holds, or -1.
  template <class Same>
  int64_t Find(size_t hash, Same&& same) const {
    if (index_.empty()) return -1;
    const size_t mask = index_.size() - 1;
    for (size_t k = home(hash); index_[k] >= 0; k = (k + 1) & mask) {
      const auto at = size_t(index_[k]);
      if (hashes_[at] == hash && same(entries_[at])) return index_[k];
    }
    return -1;
  }

  Entry& At(int64_t at) { return entries_[size_t(at)]; }
  const Entry& At(int64_t at) const { return entries_[size_t(at)]; }

  // Keeps e filed under hash and returns its place; once capacity entries are kept (at
  // least 1), the oldest goes.
  int64_t Insert(size_t hash, Entry e, size_t capacity) {
    capacity = std::max<size_t>(1, capacity);
    if (entries_.size() < capacity) {
      entries_.push_back(std::move(e));
      hashes_.push_back(hash);
      if (entries_.size() * 2 > index_.size()) {
        grow();
      } else {
        file(int32_t(entries_.size() - 1));
      }
      return int64_t(entries_.size() - 1);
    }
    const auto at = int32_t(next_ % entries_.size());
    Replace(at, hash, std::move(e));
    next_ = (size_t(at) + 1) % capacity;
    return at;
  }

  // Puts e, filed under hash, in the place of the entry at `at`, which goes; e goes out
  // when that place's turn comes.
  void Replace(int64_t at, size_t hash, Entry e) {
    unfile(int32_t(at));
    entries_[size_t(at)] = std::move(e);
    hashes_[size_t(at)] = hash;
    file(int32_t(at));
  }

  void Clear() {
    entries_.clear();
    hashes_.clear();
    index_.clear();
    next_ = 0;
  }
  size_t Size() const { return entries_.size(); }

 private:
  size_t home(size_t hash) const {
    return size_t((hash * 0x9E3779B97F4A7C15ull) >> 32) & (index_.size() - 1);
  }
  void file(int32_t at) {
    const size_t mask = index_.size() - 1;
    size_t k = home(hashes_[size_t(at)]);
    while (index_[k] >= 0) k = (k + 1) & mask;
    index_[k] = at;
  }
  // A power of two in size and at most half full, so every probe ends soon.
  void grow() {
    index_.assign(std::max<size_t>(16, index_.size() * 2), -1);
    for (size_t at = 0; at < entries_.size(); ++at) file(int32_t(at));
  }
  void unfile(int32_t at) {
    const size_t mask = index_.size() - 1;
    size_t i = home(hashes_[size_t(at)]);
    while (index_[i] != at) i = (i + 1) & mask;
    // Backward shift: each place after the hole that may live in it moves up, so every
    // probe from a place's home still reaches it without passing an empty slot.
    for (size_t j = (i + 1) & mask; index_[j] >= 0; j = (j + 1) & mask) {
      const size_t h = home(hashes_[size_t(index_[j])]);
      const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (stays) continue;
      index_[i] = index_[j];
      i = j;
    }
    index_[i] = -1;
  }

  std::vector<Entry> entries_;  // in the order they came, a ring once full
  std::vector<size_t> hashes_;  // each entry's hash
  std::vector<int32_t> index_;  // places in entries_ by home, -1 empty
  size_t next_ = 0;             // the oldest entry once full
};

}  // namespace zuv::base
