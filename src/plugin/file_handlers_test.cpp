/*
 * Tests how file handlers are chosen and opened, using small Lua plugins written inline. The first
 * test loads two plugins into a manager and matches paths and first bytes against them. The second
 * uses a plugin without a manager and goes through three failures of opening: no render function,
 * an error raised by open, and a destroyed state.
 */
#include <gtest/gtest.h>

#include "base/tempdir.h"
#include "plugin/lua_testutil.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// A plugin with file handlers declared by code, loaded into m.
std::shared_ptr<Plugin> Add(Manager& m, const std::string& name, const std::string& handlers) {
  auto p = std::make_shared<Plugin>();
  p->Name = name;
  p->Granted.FileHandlers = true;
  EXPECT_FALSE(p->InitFromSource("local zuv = require('zuv')\nzuv.register({file_handlers = " + handlers + "})"));
  m.RegisterDebugPlugin(p);
  return p;
}

TEST(FileHandlers, MagicBeatsExtensionsAndDisabledPluginsAreSkipped) {
  base::TempDir tmp{"zuv-fh"};
  auto m = NewManager(tmp.Join("plugins"), tmp.Join("plugins.zuv.json"), {});
  auto a = Add(*m, "a", R"({{id = "md", extensions = {".MD"}, open = function() end},
                           {id = "rc", extensions = {"bashrc"}, open = function() end}})");
  // Lua reads \137 as decimal, which is the byte 0x89 of the heads below; the raw string keeps C++
  // from taking it as octal.
  auto b = Add(*m, "b", R"({{id = "png", magic = "\137PNG", open = function() end}})");
  struct Case {
    const char* path;
    const char* head;
    const char* want;  // "plugin/handler", or "" for none
  };
  const Case cases[] = {
      {"/d/x.md", "", "a/md"},        {"/d/X.Md", "", "a/md"},         {"/d/.bashrc", "", "a/rc"},
      {"/d/Makefile", "", ""},        {"/d/x.md", "\x89PNG..", "b/png"}, {"/d/pic", "\x89PN", ""},
      {"/d/x.tar.md.gz", "", ""},
  };
  // The head of "/d/pic" is three bytes long, one short of the magic, so it finds nothing.
  for (const auto& c : cases) {
    auto got = m->MatchFileHandler(c.path, c.head);
    EXPECT_EQ(got ? got->plugin->Name + "/" + got->handler.ID : "", c.want) << c.path;
  }
  b->Enabled = false;  // its state is still there
  auto got = m->MatchFileHandler("/d/x.md", "\x89PNG..");
  // With b skipped, the same head falls back to the extension match of a.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->handler.ID, "md");
}

TEST(FileHandlers, OpenNeedsARenderFunction) {
  auto p = std::make_shared<Plugin>();
  p->Name = "t";
  p->Granted.FileHandlers = true;
  std::vector<std::string> logs;
  p->Log = [&](std::string_view, std::string_view msg) { logs.emplace_back(msg); };
  // "ev" sets on_event but no render, and records both arguments to show that tab.id is the path.
  // "boom" raises with level 0, which keeps Lua from putting a position before the message.
  ASSERT_FALSE(p->InitFromSource(R"(
local zuv = require("zuv")
zuv.register({file_handlers = {
  {id = "ev", extensions = {"a"}, open = function(path, tab) seen = path .. "|" .. tab.id; tab.on_event = print end},
  {id = "boom", extensions = {"b"}, open = function() error("nope", 0) end},
}})
)"));
  auto r = p->OpenFileHandler(p->FileHandlers[0], "/d/f.a");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "open did not set tab.render");
  EXPECT_EQ(testing::GlobalText(*p, "seen"), "/d/f.a|/d/f.a");
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), "file handler ev: open did not set tab.render");
  r = p->OpenFileHandler(p->FileHandlers[1], "/d/f.b");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "nope");
  p->Destroy();
  // An empty handler will do, since the missing state is reported before the handler is used.
  r = p->OpenFileHandler(FileHandler{}, "/d/f.a");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "plugin is not loaded");
}

}  // namespace
}  // namespace zuv::plugin
