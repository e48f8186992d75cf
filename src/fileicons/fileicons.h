// File-type icons: a glyph and a colour code for a file, by its name or extensions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuv::fileicons {

// 0 none (the default style), 1 red, 2 yellow, 3 green, 4 cyan, 5 blue, 6 magenta.
enum class Color : uint8_t { kNone = 0, kRed, kYellow, kGreen, kCyan, kBlue, kMagenta };

// The style-table slot a colour is drawn with: the six file-icon slots follow the
// default style's slot 0 at 93 to 98.
inline constexpr int kFirstFileIconStyle = 93;
constexpr int StyleSlot(Color c) {
  return c == Color::kNone ? 0 : kFirstFileIconStyle - 1 + static_cast<int>(c);
}

struct Icon {
  char32_t glyph = 0;
  Color color = Color::kNone;
  std::string Glyph() const;  // UTF-8
  friend bool operator==(const Icon&, const Icon&) = default;
};

// The icon for when no table entry fits.
inline constexpr Icon kDefault{0xF4A5, Color::kNone};

// The icon for a base name: the whole name, else its extensions longest first
// ("app.test.ts" tries "test.ts", then "ts"), else kDefault. Case is ignored.
Icon ForFile(std::string_view name);

}  // namespace zuv::fileicons
