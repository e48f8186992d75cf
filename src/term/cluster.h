// The table of grapheme clusters too long to sit in a cell: each distinct text once,
// under a stable id. Texts are never removed, so an id stays valid while any cell holds
// it; the capacity bounds the memory hostile text can take.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zuv::term {

class ClusterTable {
 public:
  // At most capacity texts (up to kMaxCapacity) of maxBytes bytes in all.
  ClusterTable(uint32_t capacity, size_t maxBytes);
  ~ClusterTable();
  ClusterTable(const ClusterTable&) = delete;
  ClusterTable& operator=(const ClusterTable&) = delete;

  // The id of text, added when new; nullopt when the table is full and text is new.
  // Any thread.
  std::optional<uint32_t> Intern(std::string_view text);
  // The text of an id Intern returned; empty for any other id. Any thread, without a
  // lock: entries never move once added.
  std::string_view Text(uint32_t id) const;
  uint32_t Size() const { return size_.load(std::memory_order_acquire); }

  static constexpr uint32_t kChunk = 1024;
  static constexpr uint32_t kMaxCapacity = 1u << 20;

 private:
  struct Chunk {
    std::string texts[kChunk];
  };
  const uint32_t capacity_;
  const size_t maxBytes_;
  size_t bytes_ = 0;
  std::atomic<Chunk*> chunks_[kMaxCapacity / kChunk] = {};
  std::atomic<uint32_t> size_{0};
  std::mutex mu_;  // guards adding: ids_ and the chunks' texts
  std::unordered_map<std::string_view, uint32_t> ids_;
};

// The table every cell uses: 262,144 texts of 16 MiB in all.
ClusterTable& Clusters();

}  // namespace zuv::term
