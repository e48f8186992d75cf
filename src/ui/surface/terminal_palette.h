// The integrated terminal's colours, which it draws with directly rather than through
// the style table.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "term/style.h"

namespace zuv::ui {

struct TerminalColorPalette {
  term::DirectColor Fg;
  term::DirectColor Bg;
  term::DirectColor SelectionBg;
  std::string SelectionStyle;
  std::array<term::DirectColor, 16> ANSI{};
  std::array<term::DirectColor, 256> Color256{};
};

// "#rrggbb" or "rrggbb"; anything else is not set. A character that is not a hex
// digit counts as 0.
term::DirectColor ParseHexColor(std::string_view s);

// 16..231 the 6x6x6 cube, 232..255 the grey ramp; 0..15 not set (the caller fills them).
std::array<term::DirectColor, 256> Build256Palette();

}  // namespace zuv::ui
