// The HTML character-reference tables, generated at build time from npm data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuv::markdown::entities {

struct NamedReference {
  const char* Name;   // without "&" and ";"
  const char* Value;  // UTF-8
};
struct InvalidReplacement {
  uint32_t From;
  uint32_t To;
};

// Sorted by name (byte order).
extern const NamedReference kNamed[];
extern const size_t kNamedCount;
// Names that also count without the closing ";", sorted.
extern const char* const kLegacy[];
extern const size_t kLegacyCount;
// Numeric references HTML replaces, sorted by From.
extern const InvalidReplacement kInvalid[];
extern const size_t kInvalidCount;

}  // namespace zuv::markdown::entities
