/*
 * Checks the icon lookup on sample names, the shape of both key tables and the colour-to-slot
 * arithmetic. The table checks guard what the lookup relies on: it lower-cases its input, so a key
 * with a capital letter could never match, and it casts each row's colour to the enum without a
 * range check.
 */
#include "fileicons/fileicons.h"

#include <gtest/gtest.h>

#include <set>

#include "fileicons/table.h"

namespace zuv::fileicons {
namespace {

TEST(ForFile, Lookup) {
  struct Case {
    const char* name;
    Icon want;
  } cases[] = {
      {"Makefile", {0xE779, Color::kNone}},
      {"makefile", {0xE779, Color::kNone}},
      {"Dockerfile", {0xF0868, Color::kBlue}},
      {"package.json", {0xE71E, Color::kRed}},
      {".gitignore", {0xE702, Color::kRed}},
      {"main.GO", {0xE627, Color::kCyan}},
      {"foo.d.ts", {0xE628, Color::kYellow}},  // the compound extension, not "ts"
      {"app.ts", {0xE628, Color::kCyan}},
      {"app.test.ts", {0xF499, Color::kCyan}},
      {"x.y.test.ts", {0xF499, Color::kCyan}},
      {"notes.md", {0xF48A, Color::kNone}},
      {"photo.PNG", {0xE60D, Color::kMagenta}},
      {"archive.unknownext", kDefault},
      {"NOTAFILE", kDefault},
      {"trailing.", kDefault},
      {"", kDefault},
      {".", kDefault},
  };
  for (const auto& c : cases) EXPECT_EQ(ForFile(c.name), c.want) << c.name;
  // Compared with its own lower-case spelling and not with a fixed glyph, so a new README icon in
  // the table leaves this passing.
  Icon readme = ForFile("README");
  EXPECT_NE(readme, kDefault);
  EXPECT_EQ(readme, ForFile("readme"));
  EXPECT_EQ(kDefault.Glyph(), "\uF4A5");
  EXPECT_EQ(kDefault.color, Color::kNone);
}

template <size_t N>
void CheckTable(const std::array<std::string_view, N>& keys, const std::array<Row, N>& rows) {
  std::set<std::string_view> seen;
  for (size_t i = 0; i < N; i++) {
    std::string_view k = keys[i];
    EXPECT_FALSE(k.empty());
    // The lookup map would silently drop the second of two equal keys, so a repeat has to be
    // caught here.
    EXPECT_TRUE(seen.insert(k).second) << "duplicate " << k;
    for (char c : k) EXPECT_FALSE(c >= 'A' && c <= 'Z') << k;
    EXPECT_LE(rows[i].color, 6) << k;
    EXPECT_GT(rows[i].glyph, 0x20u) << k;
    EXPECT_LE(rows[i].glyph, 0x10FFFFu) << k;
  }
}

TEST(Tables, WellFormed) {
  CheckTable(kNameKeys, kNameRows);
  CheckTable(kExtKeys, kExtRows);
  std::set<std::string_view> compound;
  for (auto k : kExtKeys) {
    EXPECT_NE(k.front(), '.') << k;
    if (k.find('.') != std::string_view::npos) compound.insert(k);
  }
  // The complete set of extension keys with a dot inside: adding or removing one in the table
  // needs the same edit here.
  std::set<std::string_view> want = {
      "blade.php",   "config.ru",   "d.ts",        "spec.js",     "spec.jsx",       "spec.ts",
      "spec.tsx",    "stories.js",  "stories.jsx", "stories.mjs", "stories.svelte", "stories.ts",
      "stories.tsx", "stories.vue", "test.js",     "test.jsx",    "test.ts",        "test.tsx"};
  EXPECT_EQ(compound, want);
}

TEST(StyleSlot, Mapping) {
  EXPECT_EQ(StyleSlot(Color::kNone), 0);
  // Red is 93 - 1 + 1 and magenta 93 - 1 + 6, the two ends of the range.
  EXPECT_EQ(StyleSlot(Color::kRed), 93);
  EXPECT_EQ(StyleSlot(Color::kMagenta), 98);
}

}  // namespace
}  // namespace zuv::fileicons
