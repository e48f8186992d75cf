/*
 * Runs small Lua expressions in a plugin's own Lua state and checks what the icon and string list
 * readers make of them. A refused icon must show up in two places, the captured program log and
 * the plugin's Log callback, whose calls the fixture gathers as "level message" lines. The capture
 * is set up before the fixture in the icon tests, so it also covers the plugin's start.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include "base/log.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

struct IconFixture {
  std::shared_ptr<Plugin> p = std::make_shared<Plugin>();
  std::vector<std::string> lines;
  lua_State* L = nullptr;

  IconFixture() {
    p->Name = "p";
    // The callback keeps this, so a fixture must stay at the address where it was built.
    p->Log = [this](std::string_view level, std::string_view msg) {
      lines.push_back(std::string(level) + " " + std::string(msg));
    };
    // An empty script is enough to create the Lua state, which is fetched only afterwards.
    EXPECT_FALSE(p->InitFromSource(""));
    L = p->State();
  }
  // Evaluates expr and reads it as an icon.
  PanelIcon Icon(const std::string& expr) {
    EXPECT_EQ(luaL_loadstring(L, ("return " + expr).c_str()), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
    PanelIcon icon = parsePanelIcon(*p, L, -1);
    // Popping the result leaves the stack as it was, so one fixture can evaluate several
    // expressions.
    lua_pop(L, 1);
    return icon;
  }
};

TEST(PluginIcons, GlyphsAreOneNarrowOrPrivateUseCharacter) {
  struct Case {
    const char* expr;
    const char* want;  // the glyph kept, "" when ignored
  } cases[] = {
      {"'x'", "x"},
      {"'\\239\\128\\149'", "\xef\x80\x95"},  // U+F015, a Nerd Font glyph
      {"'ab'", ""},
      {"'\\240\\159\\152\\128'", ""},  // U+1F600, a wide emoji
      {"''", ""},
  };
  for (const auto& c : cases) {
    // A new capture and fixture for each case keep an earlier warning from being counted again.
    base::ScopedLogCapture capture;
    IconFixture f;
    PanelIcon icon = f.Icon(c.expr);
    EXPECT_EQ(icon.Plain, c.want) << c.expr;
    EXPECT_EQ(icon.Nerd, c.want) << c.expr;
    bool warned = !capture.sink().Find("plugin icon ignored").empty();
    EXPECT_EQ(warned, *c.want == 0) << c.expr;
    if (*c.want == 0) {
      ASSERT_EQ(f.lines.size(), 1u);
      // Searching backwards from position 0 makes this a prefix test. It stops at the opening
      // quote because the quoted glyph differs by case.
      EXPECT_EQ(f.lines[0].rfind("warn sidebar.icon: must be one single-width character, got \"", 0), 0u)
          << f.lines[0];
    }
  }
}

TEST(PluginIcons, TablesNilAndOtherTypes) {
  base::ScopedLogCapture capture;
  IconFixture f;
  PanelIcon icon = f.Icon("{plain = '*', nerd = '\\239\\128\\149'}");
  EXPECT_EQ(icon.Plain, "*");
  EXPECT_EQ(icon.Nerd, "\xef\x80\x95");
  icon = f.Icon("nil");
  EXPECT_TRUE(icon.Plain.empty() && icon.Nerd.empty());
  EXPECT_TRUE(f.lines.empty());
  icon = f.Icon("{plain = 'ab'}");
  EXPECT_EQ(icon.Plain, "");
  // Only plain is reported: the missing nerd field is nil and passes silently.
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], "warn sidebar.icon.plain: must be one single-width character, got \"ab\"");
  f.Icon("5");
  EXPECT_EQ(f.lines.back(), "warn sidebar.icon: must be a string or a table with plain and nerd, got number");
  auto recs = capture.sink().Find("plugin icon ignored");
  // The two records come from 'ab' and from 5. The valid table and nil added none, so index 1 is
  // the number's.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(*recs[1].Attr("field"), "sidebar.icon");
  EXPECT_EQ(*recs[1].Attr("plugin"), "p");
}

TEST(PluginIcons, TableToStrings) {
  IconFixture f;
  ASSERT_EQ(luaL_loadstring(f.L, "return {'a', 2, true, x = 'y'}"), 0);
  ASSERT_EQ(lua_pcall(f.L, 0, 1, 0), 0);
  // The value under x is left out because its key is a string, while 2 and true come back as text.
  EXPECT_EQ(luaTableToStrings(f.L, -1), (std::vector<std::string>{"a", "2", "true"}));
  lua_pop(f.L, 1);
  lua_pushnumber(f.L, 1);
  EXPECT_TRUE(luaTableToStrings(f.L, -1).empty());
  lua_pop(f.L, 1);
}

}  // namespace
}  // namespace zuv::plugin
