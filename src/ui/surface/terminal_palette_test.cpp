/*
 * Pins the parser's handling of odd input and the palette's values at the edges of its ranges.
 */
#include "ui/surface/terminal_palette.h"

#include <gtest/gtest.h>

namespace zuv::ui {
namespace {

TEST(TerminalPalette, ParseHexColor) {
  struct Case {
    const char* text;
    term::DirectColor want;
  } cases[] = {
      {"#1a2B3c", {0x1a, 0x2b, 0x3c, true}},
      {"ff0000", {255, 0, 0, true}},
      {"#zz0000", {0, 0, 0, true}},
      {"#abc", {}},
      {"yellow", {0x0e, 0, 0, true}},  // six characters: read as hex, others count as 0
      {"", {}},
      {"#1a2b3c4d", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHexColor(c.text), c.want) << c.text;
}

TEST(TerminalPalette, Build256) {
  auto p = Build256Palette();
  EXPECT_FALSE(p[0].Set);
  EXPECT_FALSE(p[15].Set);
  EXPECT_EQ(p[16], (term::DirectColor{0, 0, 0, true}));
  EXPECT_EQ(p[17], (term::DirectColor{0, 0, 95, true}));
  // Cube digits 5, 2 and 1 at index 209: red level 255, green 135, blue 95.
  EXPECT_EQ(p[16 + 36 * 5 + 6 * 2 + 1], (term::DirectColor{255, 135, 95, true}));
  EXPECT_EQ(p[231], (term::DirectColor{255, 255, 255, true}));
  // The ramp begins at 8 and, after 23 steps of 10, ends at 238, short of the cube's white.
  EXPECT_EQ(p[232], (term::DirectColor{8, 8, 8, true}));
  EXPECT_EQ(p[255], (term::DirectColor{238, 238, 238, true}));
}

}  // namespace
}  // namespace zuv::ui
