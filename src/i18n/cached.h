// Message texts read on every key or frame: looked up once per catalog in force.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zuv::i18n {

// Moves every time a catalog is set.
uint64_t CatalogGeneration();

// Text(key), looked up again only after a catalog was set. The key must outlive it (a
// literal). Not shared across threads.
class CachedText {
 public:
  explicit CachedText(std::string_view key) : key_(key) {}
  std::string_view Get();
  // Lookups made so far; for tests.
  size_t Lookups() const { return lookups_; }

 private:
  std::string_view key_;
  std::string_view text_;
  uint64_t generation_ = 0;
  size_t lookups_ = 0;
};

}  // namespace zuv::i18n
