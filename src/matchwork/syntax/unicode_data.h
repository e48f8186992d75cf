// The generated Unicode 17 data (scripts/gen_unicode_tables.mjs). Read only through
// unicode.h, which decodes it once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuv::matchwork::syntax::unicode_data {

// A property name and the offset of its set in kSetData: a range count, then per range
// the gap after the previous range's last rune and the range length less one.
struct NamedSet {
  const char* name;
  std::size_t offset;
};

extern const int32_t kSetData[];
extern const std::size_t kSetDataSize;
extern const NamedSet kNamedSets[];
extern const std::size_t kNamedSetCount;
// The complete Extended_Pictographic property that the grapheme rules use.
extern const std::size_t kGraphemePictographicOffset;
// Rune mappings as pairs (delta from the previous rune, mapped rune - rune).
extern const int32_t kFoldOrbit[];  // next member of the rune's simple case-folding orbit
extern const std::size_t kFoldOrbitCount;
extern const int32_t kLower[];  // simple lower-case mapping
extern const std::size_t kLowerCount;

}  // namespace zuv::matchwork::syntax::unicode_data
