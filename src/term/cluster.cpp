/*
 * Stores long grapheme clusters once each and lets a cell refer to them by id. Cluster::assignLong
 * interns the text and keeps the id in its bytes; tableText turns it back into text. Adding takes
 * the mutex, while reading relies on size_ and the chunk pointers alone.
 */
#include "term/cluster.h"

#include <algorithm>
#include <ostream>

#include "term/cell.h"

namespace zuv::term {

ClusterTable::ClusterTable(uint32_t capacity, size_t maxBytes)
    : capacity_(std::min(capacity, kMaxCapacity)), maxBytes_(maxBytes) {}

ClusterTable::~ClusterTable() {
  for (auto& c : chunks_) delete c.load(std::memory_order_relaxed);
}

std::optional<uint32_t> ClusterTable::Intern(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = ids_.find(text); it != ids_.end()) return it->second;
  const uint32_t id = size_.load(std::memory_order_relaxed);
  // bytes_ never exceeds maxBytes_, so the subtraction can't wrap, as adding the sizes could.
  if (id >= capacity_ || text.size() > maxBytes_ - bytes_) return std::nullopt;
  auto& slot = chunks_[id / kChunk];
  Chunk* chunk = slot.load(std::memory_order_relaxed);
  if (!chunk) {
    chunk = new Chunk;
    slot.store(chunk, std::memory_order_release);
  }
  std::string& s = chunk->texts[id % kChunk];
  s.assign(text);
  bytes_ += text.size();
  // The key views the stored copy, since the caller's text may not outlive the call.
  ids_.emplace(std::string_view(s), id);
  // Published last: a reader that sees the new size also sees the finished string.
  size_.store(id + 1, std::memory_order_release);
  return id;
}

std::string_view ClusterTable::Text(uint32_t id) const {
  if (id >= size_.load(std::memory_order_acquire)) return {};
  const Chunk* chunk = chunks_[id / kChunk].load(std::memory_order_acquire);
  return chunk->texts[id % kChunk];
}

ClusterTable& Clusters() {
  // Never destroyed: cells in static objects may read it during exit.
  static ClusterTable* table = new ClusterTable(1u << 18, size_t{16} << 20);
  return *table;
}

namespace {

// The length of the UTF-8 sequence a lead byte starts, at least 1.
size_t leadLength(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

}  // namespace

Cluster& Cluster::assignLong(std::string_view s) {
  std::optional<uint32_t> id = Clusters().Intern(s);
  // The fallback has at most four bytes, so it is stored in place and can't return here.
  if (!id) {
    // A full table: the cluster shows as its first code point.
    return *this = s.substr(0, std::min(s.size(), leadLength(static_cast<unsigned char>(s[0]))));
  }
  *this = Cluster();
  // The cleared bytes behind the id keep equal clusters equal as memory.
  std::memcpy(bytes_, &*id, sizeof(uint32_t));
  tag_ = kInTable;
  return *this;
}

std::string_view Cluster::tableText() const {
  uint32_t id;
  std::memcpy(&id, bytes_, sizeof id);
  return Clusters().Text(id);
}

void PrintTo(const Cluster& c, std::ostream* os) { *os << '"' << c.view() << '"'; }

}  // namespace zuv::term
