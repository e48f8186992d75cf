// The colour names a theme may use instead of "#rrggbb".
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zuv::config {

// One named colour. The sixteen basic names (and "grey") stand for terminal palette
// entries so that they follow the user's terminal scheme; every other name is a fixed RGB
// colour. R, G and B hold the usual RGB value in both cases.
struct NamedColor {
  std::string_view Name;
  int Palette;  // 0-15, or -1 for a fixed RGB colour
  uint8_t R, G, B;
};

// All names, sorted by byte order.
std::span<const NamedColor> ColorNames();

// The colour with exactly this name (case-sensitive), or nullptr.
const NamedColor* LookupColorName(std::string_view name);

}  // namespace zuv::config
