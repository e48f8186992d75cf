/*
 * Checks icon lookup, measuring and drawing on a one-row grid. The expected glyphs, styles and
 * widths are asked of the icon and width libraries instead of written down, so the tests don't
 * depend on a particular glyph.
 */
#include "ui/surface/fileicon.h"

#include <gtest/gtest.h>

#include "fileicons/fileicons.h"
#include "textwidth/textwidth.h"
#include "ui/surface/surface.h"

namespace zuv::ui {
namespace {

TEST(FileIcon, OnlyForNerdFontsAndPaths) {
  EXPECT_EQ(FileIconForPath("nerd-font", ""), (std::pair<std::string, term::Style>{"", 0}));
  EXPECT_EQ(FileIconForPath("unicode", "a.go"), (std::pair<std::string, term::Style>{"", 0}));
  const fileicons::Icon want = fileicons::ForFile("main.go");
  // The directories must not matter: the expected icon was looked up by the bare name.
  auto [glyph, style] = FileIconForPath("nerd-font", "/src/x/main.go");
  EXPECT_EQ(glyph, want.Glyph());
  EXPECT_EQ(style, fileicons::StyleSlot(want.color));
  EXPECT_EQ(fileIconPrefixWidth("nerd-font", "main.go"), textwidth::String(want.Glyph()) + 1);
  EXPECT_EQ(fileIconPrefixWidth("", "main.go"), 0);
}

TEST(FileIcon, DrawsGlyphThenASpace) {
  CellGrid g = NewCellGrid(10, 1);
  RenderSurface s(&g, {0, 0, 10, 1});
  const int64_t end = drawFileIcon(s, 2, 0, 10, "nerd-font", "a.go", 4, false, true);
  const auto [glyph, style] = FileIconForPath("nerd-font", "a.go");
  const int64_t w = textwidth::String(glyph);
  EXPECT_EQ(end, 2 + w + 1);
  EXPECT_EQ(g[0][2].Style, style);
  EXPECT_EQ(g[0][2].BgStyle, 4);
  EXPECT_TRUE(g[0][2].Bold);
  EXPECT_EQ(g[0][2 + w].Ch, U' ');
  EXPECT_EQ(g[0][2 + w].Style, 4);
  // The row style replaces the icon's own.
  drawFileIcon(s, 0, 0, 10, "nerd-font", "a.go", 4, true, false);
  EXPECT_EQ(g[0][0].Style, 4);
}

TEST(FileIcon, NoRoomNoIcon) {
  CellGrid g = NewCellGrid(10, 1);
  RenderSurface s(&g, {0, 0, 10, 1});
  // The limit equals the start column, so even a one-column glyph is refused and x comes back
  // unchanged.
  EXPECT_EQ(drawFileIcon(s, 5, 0, 5, "nerd-font", "a.go", 4, false, false), 5);
  EXPECT_EQ(g[0][5], term::BlankCell());
  // Room for the glyph but not the space.
  const int64_t w = textwidth::String(FileIconForPath("nerd-font", "a.go").first);
  EXPECT_EQ(drawFileIcon(s, 5, 0, 5 + w, "nerd-font", "a.go", 4, false, false), 5 + w);
  // Ample room, but a variant without icons also returns x.
  EXPECT_EQ(drawFileIcon(s, 5, 0, 10, "plain", "a.go", 4, false, false), 5);
}

}  // namespace
}  // namespace zuv::ui
