// A one-row clickable span; a region never drawn has width 0 and matches nothing.
#pragma once

#include <cstdint>

namespace zuv::ui {

struct HitRegion {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  bool Contains(int64_t x, int64_t y) const { return y == Y && x >= X && x < X + W; }
  friend bool operator==(const HitRegion&, const HitRegion&) = default;
};

}  // namespace zuv::ui
