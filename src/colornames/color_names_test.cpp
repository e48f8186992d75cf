/*
 * Compares the colour table with the CSS list from the color-name package, then checks palette
 * numbers and exact lookup. The package file is parsed as text at run time, from the directory
 * given by ZUV_NODE_MODULES, so the first test needs it installed.
 */
#include "colornames/color_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

namespace zuv::config {
namespace {

using Rgb = std::tuple<int, int, int>;

// Reads the CSS colour list of the pinned npm package ("  name: [r, g, b],").
std::map<std::string, Rgb> ReadCssNames() {
  // A file that can't be opened yields an empty map, which the count of 148 in the first test
  // catches.
  std::ifstream in(std::string(ZUV_NODE_MODULES) + "/color-name/index.js");
  std::map<std::string, Rgb> out;
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    auto open = line.find('[');
    if (colon == std::string::npos || open == std::string::npos || open < colon) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(" \t"));
    int r = 0, g = 0, b = 0;
    if (std::sscanf(line.c_str() + open, "[%d, %d, %d]", &r, &g, &b) == 3) out[name] = {r, g, b};
  }
  return out;
}

TEST(ColorNamesTest, IsTheCssListWithoutCyanAndMagenta) {
  auto css = ReadCssNames();
  ASSERT_EQ(css.size(), 148u) << "color-name package not installed or changed shape";
  // 148 CSS names less cyan and magenta.
  ASSERT_EQ(ColorNames().size(), 146u);
  for (const auto& [name, rgb] : css) {
    const NamedColor* c = LookupColorName(name);
    if (name == "cyan" || name == "magenta") {
      EXPECT_EQ(c, nullptr) << name;
      continue;
    }
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(Rgb(c->R, c->G, c->B), rgb) << name;
  }
  // The reverse direction: with 146 entries, all of them CSS names, and 146 names found above, the
  // table has no room for an extra or a repeated name.
  for (const NamedColor& c : ColorNames()) EXPECT_TRUE(css.count(std::string(c.Name))) << c.Name;
}

TEST(ColorNamesTest, BasicNamesArePaletteEntries) {
  const std::map<std::string, int> basic = {
      {"black", 0}, {"maroon", 1},   {"green", 2}, {"olive", 3},  {"navy", 4},  {"purple", 5},
      {"teal", 6},  {"silver", 7},   {"gray", 8},  {"red", 9},    {"lime", 10}, {"yellow", 11},
      {"blue", 12}, {"fuchsia", 13}, {"aqua", 14}, {"white", 15}, {"grey", 8}};
  for (const NamedColor& c : ColorNames()) {
    auto it = basic.find(std::string(c.Name));
    // A name outside the map must be a fixed colour, so a stray palette number fails too.
    EXPECT_EQ(c.Palette, it == basic.end() ? -1 : it->second) << c.Name;
  }
}

TEST(ColorNamesTest, LookupIsExact) {
  // "" sorts before the first entry and "zz" after the last, so both ends of the table are tried
  // as well as case, spaces and a longer name.
  for (const char* miss :
       {"", "Red", "RED", "red ", " red", "#ff0000", "cyan", "magenta", "darkgrey2", "zz"}) {
    EXPECT_EQ(LookupColorName(miss), nullptr) << miss;
  }
  const NamedColor* c = LookupColorName("rebeccapurple");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Rgb(c->R, c->G, c->B), Rgb(102, 51, 153));
  EXPECT_EQ(c->Palette, -1);
  // First and last entries, where an off-by-one in the search would show.
  EXPECT_NE(LookupColorName("aliceblue"), nullptr);
  EXPECT_NE(LookupColorName("yellowgreen"), nullptr);
}

}  // namespace
}  // namespace zuv::config
