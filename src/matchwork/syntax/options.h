// Option bits of a pattern; the compile interface keeps the same bits.
#pragma once

#include <cstdint>

namespace zuv::matchwork::syntax {

using RegexOptions = int32_t;

inline constexpr RegexOptions IgnoreCase = 1;               // i
inline constexpr RegexOptions Multiline = 2;                // m
inline constexpr RegexOptions ExplicitCapture = 4;          // n
inline constexpr RegexOptions Singleline = 16;              // s
inline constexpr RegexOptions IgnorePatternWhitespace = 32; // x
inline constexpr RegexOptions RightToLeft = 64;             // r
inline constexpr RegexOptions ECMAScript = 256;             // e
inline constexpr RegexOptions RE2 = 512;                    // no letter
inline constexpr RegexOptions Unicode = 1024;               // u

}  // namespace zuv::matchwork::syntax
