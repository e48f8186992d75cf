// The file-type tables as parallel arrays of keys and rows, keys in lower case.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zuv::fileicons {

struct Row {
  char32_t glyph;
  uint8_t color;
};

inline constexpr size_t kNameCount = 221;
inline constexpr size_t kExtCount = 492;

extern const std::array<std::string_view, kNameCount> kNameKeys;
extern const std::array<Row, kNameCount> kNameRows;
extern const std::array<std::string_view, kExtCount> kExtKeys;  // without the leading dot
extern const std::array<Row, kExtCount> kExtRows;

}  // namespace zuv::fileicons
