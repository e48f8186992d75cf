// Extended grapheme cluster boundaries (the \X element) on the Unicode 17 data.
#pragma once

#include <cstdint>
#include <span>

namespace zuv::matchwork::syntax {

enum class GraphemeClass : uint8_t {
  Other, CR, LF, Control, Extend, ZWJ, RegionalIndicator, Prepend, SpacingMark, L, V, T, LV, LVT
};
enum class IndicClass : uint8_t { None, Consonant, Linker, Extend };

struct GraphemeProperties {
  GraphemeClass cls = GraphemeClass::Other;
  IndicClass indic = IndicClass::None;
  bool pictographic = false;
};

GraphemeClass graphemeClass(int32_t r);
IndicClass indicClass(int32_t r);
GraphemeProperties graphemePropertiesFor(int32_t r);

// The index just after the cluster that starts at pos; -1 when pos is outside 0..len-1.
int64_t NextGraphemeClusterBoundary(std::span<const int32_t> runes, int64_t pos);
// The start of the cluster that ends at pos; -1 when pos is outside 1..len.
int64_t PreviousGraphemeClusterBoundary(std::span<const int32_t> runes, int64_t pos);
// Whether a cluster boundary lies between runes[i-1] and runes[i] (0 < i < len).
bool isGraphemeBoundary(std::span<const int32_t> runes, int64_t i);

}  // namespace zuv::matchwork::syntax
