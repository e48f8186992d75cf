/*
 * Pins the exact bytes of AppendSGR and AppendSGRChange, the palette reduction and style equality.
 * The tables hold full expected strings, so a reordered parameter fails even where a terminal
 * would show the same. The change test also plays the starting style plus the change into one
 * testing::Emulator and the target set afresh into another, and expects the first cell to look the
 * same in both.
 */
#include "tui/style.h"

#include <gtest/gtest.h>

#include "tui/emulator_test.h"
#include "tui/sgr.h"

namespace zuv::tui {
namespace {

TEST(Style, SGR) {
  struct Case {
    std::string name;
    Style st;
    bool true_color;
    std::string want;
  };
  Style curly;
  curly.underline = Underline::Curly;
  curly.ul_color = Color::RGB(255, 0, 16);
  Style mixed;
  mixed.fg = Color::Palette(1);
  // Both colours have short forms: 30 + 1 is 31, and 100 + 12 - 8 is 104.
  mixed.bg = Color::Palette(12);
  // These calls come in another order than the expected 1;2;3;5;7;9, which is fixed by the writer.
  mixed.Set(AttrBold).Set(AttrItalic).Set(AttrReverse).Set(AttrStrikeThrough).Set(AttrDim).Set(AttrBlink);
  Style rgb;
  // Without true colour this becomes 16: black is 14 away in squared distance, the darkest grey
  // 110.
  rgb.fg = Color::RGB(1, 2, 3);
  rgb.bg = Color::Palette(200);
  Style dbl;
  dbl.underline = Underline::Double;
  // Underline colours have no short form, so even 9 is written in full as 58:5:9.
  dbl.ul_color = Color::Palette(9);
  const Case cases[] = {
      {"default", Style{}, true, "\x1b[0m"},
      {"curly rgb underline", curly, true, "\x1b[0;4:3;58:2::255:0:16m"},
      {"attributes and palette", mixed, true, "\x1b[0;1;2;3;5;7;9;31;104m"},
      {"rgb", rgb, true, "\x1b[0;38;2;1;2;3;48;5;200m"},
      {"rgb without true colour", rgb, false, "\x1b[0;38;5;16;48;5;200m"},
      {"double underline colour", dbl, true, "\x1b[0;4:2;58:5:9m"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendSGR(out, c.st, c.true_color);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(Style, SGRChangeSendsOnlyWhatChanged) {
  Style plain, red, redOnBlue, boldRed, curly, curlyGreen, singleGreen, dimBoldRed, dimRed, reversed, many;
  red.fg = Color::Palette(1);
  redOnBlue = red;
  redOnBlue.bg = Color::Palette(196);
  boldRed = red;
  boldRed.Set(AttrBold);
  dimBoldRed = boldRed;
  dimBoldRed.Set(AttrDim);
  dimRed = red;
  dimRed.Set(AttrDim);
  reversed = redOnBlue;
  reversed.Set(AttrReverse);
  Style boldReversed = reversed;
  boldReversed.Set(AttrBold);
  curly.underline = Underline::Curly;
  curlyGreen = curly;
  curlyGreen.ul_color = Color::RGB(0, 200, 0);
  singleGreen = curlyGreen;
  singleGreen.underline = Underline::Single;
  // With two colours to repeat, the reset form takes 16 bytes against 8, so this style reaches
  // 24;59; curlyGreen to plain would end as a bare reset.
  Style curlyGreenRedOnBlue = curlyGreen;
  curlyGreenRedOnBlue.fg = redOnBlue.fg;
  curlyGreenRedOnBlue.bg = redOnBlue.bg;
  // Turning these five off one by one would take 17 bytes, a reset only 4.
  many = plain;
  many.Set(AttrBold).Set(AttrItalic).Set(AttrBlink).Set(AttrReverse).Set(AttrStrikeThrough);
  struct Case {
    Style from, to;
    std::string want;
  } cases[] = {
      {red, redOnBlue, "\x1b[48;5;196m"},
      {redOnBlue, red, "\x1b[49m"},                // a colour back to the default
      {red, boldRed, "\x1b[1m"},                    // an attribute added
      {boldRed, red, "\x1b[22m"},                   // taken away: turned off
      {boldRed, plain, "\x1b[0m"},                  // or from the reset state, when shorter
      {dimBoldRed, dimRed, "\x1b[22;2m"},           // 22 ends dim as well
      {reversed, redOnBlue, "\x1b[27m"},
      {boldReversed, redOnBlue, "\x1b[22;27m"},
      {many, plain, "\x1b[0m"},
      {plain, curlyGreen, "\x1b[4:3;58:2::0:200:0m"},
      {curlyGreen, curly, "\x1b[59m"},
      {curlyGreen, singleGreen, "\x1b[4m"},          // a new shape keeps the colour
      {curly, plain, "\x1b[0m"},
      {curlyGreenRedOnBlue, redOnBlue, "\x1b[24;59m"},  // the colour goes with the line
      {red, red, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendSGRChange(out, c.from, c.to, true);
    EXPECT_EQ(out, c.want);
    // From a reset state, either form leaves the terminal in the same style.
    std::string from, fresh;
    AppendSGR(from, c.from, true);
    AppendSGR(fresh, c.to, true);
    testing::Emulator changed(4, 1), reset(4, 1);
    // The x puts the resulting style into a cell, where it can be compared.
    changed.Feed(from + out + "x");
    reset.Feed(fresh + "x");
    EXPECT_EQ(changed.Look(0, 0), reset.Look(0, 0)) << testing::Escaped(out);
  }
}

TEST(Style, NearestPaletteColour) {
  struct Case {
    Color in;
    int want;
  };
  // Black and white lie beyond the ends of the grey ramp, 8 and 238, so they come from the cube;
  // 128 and 8 are exact grey steps. RGB(0, 95, 135) is an exact cube entry: 16 + 6 * 1 + 2 is 24.
  const Case cases[] = {
      {Color::RGB(0, 0, 0), 16},     {Color::RGB(255, 255, 255), 231}, {Color::RGB(255, 0, 0), 196},
      {Color::RGB(128, 128, 128), 244}, {Color::RGB(0, 95, 135), 24},  {Color::RGB(8, 8, 8), 232},
  };
  for (const Case& c : cases) EXPECT_EQ(c.in.To256().Index(), c.want);
  EXPECT_EQ(Color::Palette(7).To256(), Color::Palette(7));
  EXPECT_TRUE(Color::Default().To256().IsDefault());
}

TEST(Style, EqualityLooksAtLinkTargets) {
  Style a, b;
  // Each call allocates its own Hyperlink, so the pointers differ and equality has to compare the
  // contents.
  a.Url("https://example.test/a", "1");
  b.Url("https://example.test/a", "1");
  EXPECT_EQ(a, b);
  b.Url("https://example.test/b");
  EXPECT_NE(a, b);
  b.Url("");
  EXPECT_EQ(b.link, nullptr);
}

}  // namespace
}  // namespace zuv::tui
