// Lua numbers into C++ integers. Casting an out-of-range double is undefined, so every
// number a plugin hands us goes through luaInteger.
#pragma once

#include <cmath>
#include <limits>

namespace zuv::plugin {

// Truncates toward zero; NaN is 0, and values beyond T's range saturate at its limits.
template <typename T>
T luaInteger(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // The largest 64-bit value is not a double: compare against 2^63 instead of rounding up to it.
  if (v >= std::ldexp(1.0, std::numeric_limits<T>::digits)) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

}  // namespace zuv::plugin
