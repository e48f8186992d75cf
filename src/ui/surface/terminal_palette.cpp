/*
 * Turns hex text into direct colours and computes the upper 240 entries of the 256-colour table.
 */
#include "ui/surface/terminal_palette.h"

namespace zuv::ui {

namespace {

uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

}  // namespace

term::DirectColor ParseHexColor(std::string_view s) {
  if (!s.empty() && s[0] == '#') s.remove_prefix(1);
  if (s.size() != 6) return {};
  // The length check above keeps i + 1 in range for the offsets 0, 2 and 4.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1])); };
  return term::DirectColor{byte(0), byte(2), byte(4), true};
}

std::array<term::DirectColor, 256> Build256Palette() {
  static constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  std::array<term::DirectColor, 256> p{};
  for (int i = 16; i < 232; ++i) {
    int n = i - 16;
    // n is read as three base-6 digits, red first: index 209 gives n = 193, digits 5, 2, 1 and so
    // 255, 135, 95.
    p[static_cast<size_t>(i)] =
        term::DirectColor{kLevels[n / 36], kLevels[(n / 6) % 6], kLevels[n % 6], true};
  }
  for (int i = 232; i < 256; ++i) {
    // Runs from 8 to 238, so it fits a byte.
    auto v = static_cast<uint8_t>(8 + 10 * (i - 232));
    p[static_cast<size_t>(i)] = term::DirectColor{v, v, v, true};
  }
  return p;
}

}  // namespace zuv::ui
