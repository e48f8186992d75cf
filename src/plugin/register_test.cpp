/*
 * Runs short Lua scripts that call zuv.register and checks what the call leaves in the Plugin
 * record. Inline scripts go through Loaded, while two fixture plugins are read from their folders
 * with the permissions of their own manifests. Scripts that expect a refusal catch it with pcall
 * and store the message in a global, which the C++ side reads back with GlobalText. Grants have to
 * be in place before the script starts, since registration is checked while it runs.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// A plugin granted perms that runs src.
std::shared_ptr<Plugin> Loaded(const std::string& src, PermissionSet perms, std::string* err = nullptr) {
  // Name and grants are set before InitFromSource because src runs inside that call. The prelude
  // and the zuv global come first, so scripts can use zuv without requiring it themselves.
  auto p = std::make_shared<Plugin>();
  p->Name = "t";
  p->Granted = perms;
  auto e = p->InitFromSource(std::string(testing::kShowPrelude) + "zuv = require('zuv')\n" + src);
  if (err) *err = e ? e.message() : "";
  // A caller that passes err judges the failure itself; without it a load error fails the test,
  // yet the plugin is still returned.
  EXPECT_TRUE(err || !e) << e.message();
  return p;
}

// One grant for each of the five sections the scripts register; the remaining permissions keep
// their defaults.
PermissionSet All() {
  PermissionSet s;
  s.PanelSidebar = s.PanelBottom = s.Commands = s.Keybindings = s.FileHandlers = true;
  return s;
}

// Three calls in a row show that registration accumulates: the empty table changes nothing, the
// second fills the record, and the third overwrites only part of it.
TEST(Register, SectionsFillTheRecord) {
  auto p = Loaded(R"(
zuv.register({})
zuv.register({
  sidebar = {title = 5, icon = "S", render = function() end, on_event = function() end,
             actions = {{label = "Go", command = "go"}, "skip"}, on_action = function() end},
  bottom = {title = "B", render = function() end},
  commands = {{id = "a", title = "A", handler = function() ran = (ran or 0) + 1 end},
              {id = "b", title = "B"},
              {id = "c", title = 5, handler = function() end}, "skip"},
  keybindings = {{key = "ctrl+k", command = "a"}, {key = "x"}},
})
zuv.register({sidebar = {title = "again"}, commands = "ignored"})
)",
                  All());
  EXPECT_EQ(p->SidebarTitle, "again");
  EXPECT_TRUE(p->SidebarIcon.Plain.empty());  // a second sidebar without icon empties it
  EXPECT_TRUE(p->RenderFunc);                 // and keeps the render function
  EXPECT_TRUE(p->EventFunc && p->sidebarMenuFunc && p->BottomRenderFunc);
  EXPECT_EQ(p->BottomTitle, "B");
  // The string "skip" among the actions is passed over without an error, which leaves the one
  // table entry.
  ASSERT_EQ(p->SidebarMenuEntries.size(), 1u);
  EXPECT_EQ(p->SidebarMenuEntries[0].Command, "go");
  // Of the four entries, "b" has no handler and "skip" is no table, so "a" and "c" remain. The
  // later commands = "ignored" neither raises nor clears the list.
  ASSERT_EQ(p->Commands.size(), 2u);
  EXPECT_EQ(p->Commands[0].ID, "a");
  // The number 5 given as a title is stored as the text "5".
  EXPECT_EQ(p->Commands[1].Title, "5");
  // A false result means no error. The script counts up from nil, so "1" below proves that the
  // handler ran exactly once.
  EXPECT_FALSE(p->Commands[0].Handler());
  EXPECT_EQ(testing::GlobalText(*p, "ran"), "1");
  // The entry with key "x" names no command and is dropped.
  ASSERT_EQ(p->PluginKeybindings.size(), 1u);
  EXPECT_EQ(p->PluginKeybindings[0].Key, "ctrl+k");
}

// Commands are stored before the keybindings section is refused, and the raised error does not
// roll them back.
TEST(Register, RefusalsStopAtTheirSection) {
  PermissionSet commandsOnly;
  commandsOnly.Commands = true;
  auto p = Loaded(R"(
local ok, err = pcall(zuv.register, {
  commands = {{id = "a", title = "A", handler = function() end}},
  keybindings = {{key = "k", command = "a"}},
})
result = err
)",
                  commandsOnly);
  EXPECT_EQ(p->Commands.size(), 1u);
  EXPECT_TRUE(p->PluginKeybindings.empty());
  EXPECT_NE(testing::GlobalText(*p, "result").find("keybindings permission not granted"), std::string::npos);
}

TEST(Register, FixturePluginsFromTheirFolders) {
  struct Row {
    const char* dir;
    const char* result;
  };
  // Init itself succeeds in both rows; the refusal is found in the global result, and no file
  // handler may be left behind.
  for (const Row& r : {Row{"register_bottom_refused", "panel.bottom permission not granted"},
                       Row{"register_long_magic", "file handler \"x\" magic exceeds 512 bytes"}}) {
    SCOPED_TRACE(r.dir);
    auto p = std::make_shared<Plugin>();
    p->Dir = std::string(ZUV_TESTDATA_DIR) + "/root_module/" + r.dir;
    auto m = LoadManifest(p->Dir);
    ASSERT_TRUE(static_cast<bool>(m)) << m.error().message();
    p->Manifest = *m;
    p->Name = m->Name;
    p->Granted = m->Permissions;
    ASSERT_FALSE(p->Init());
    EXPECT_NE(testing::GlobalText(*p, "result").find(r.result), std::string::npos)
        << testing::GlobalText(*p, "result");
    EXPECT_TRUE(p->FileHandlers.empty());
  }
  // The refused folder is loaded again to look at the record: the sidebar registered before the
  // refusal stays, and the bottom panel's title was never set.
  auto p = std::make_shared<Plugin>();
  p->Dir = std::string(ZUV_TESTDATA_DIR) + "/root_module/register_bottom_refused";
  p->Manifest = *LoadManifest(p->Dir);
  p->Granted = p->Manifest.Permissions;
  ASSERT_FALSE(p->Init());
  EXPECT_EQ(p->SidebarTitle, "Side");
  EXPECT_TRUE(p->RenderFunc);
  EXPECT_EQ(p->BottomTitle, "");
}

TEST(Register, FileHandlerEntries) {
  struct Case {
    const char* list;
    const char* error;  // "" when accepted
  };
  // The magic limit is inclusive: 512 bytes pass and 513 are refused. Extensions of "" and "."
  // count as none, so together with an empty magic they give the same error as leaving both out.
  const Case cases[] = {
      {R"({{id = "x", open = f, extensions = {".MD", "md", 7}}})", ""},
      {R"({{id = "x", open = f, magic = string.rep("a", 512)}})", ""},
      {R"({{id = "x", open = f, magic = string.rep("a", 513)}})",
       "file handler \"x\" magic exceeds 512 bytes"},
      {R"({{id = "x", open = f}})", "file handler \"x\" requires extensions or magic"},
      {R"({{id = "x", open = f, extensions = {"", "."}, magic = ""}})",
       "file handler \"x\" requires extensions or magic"},
      {R"({{id = "", open = f, extensions = {"a"}}})", "file handler requires a string id"},
      {R"({{id = "x", extensions = {"a"}}})", "file handler \"x\" requires an open function"},
      {R"({"x"})", "file_handlers entries must be tables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    // The pcall keeps a refusal from failing the load. On success err is nil, so result reads
    // "nil".
    auto p = Loaded(std::string("f = function() end\nlocal ok, err = pcall(zuv.register, {file_handlers = ") +
                        c.list + "})\nresult = tostring(err)",
                    All());
    std::string result = testing::GlobalText(*p, "result");
    if (*c.error == 0) {
      EXPECT_EQ(result, "nil");
      ASSERT_EQ(p->FileHandlers.size(), 1u);
      // With no title given, the id serves as the title.
      EXPECT_EQ(p->FileHandlers[0].Title, "x");
    } else {
      EXPECT_NE(result.find(c.error), std::string::npos) << result;
      EXPECT_TRUE(p->FileHandlers.empty());
    }
  }
  auto p = Loaded(
      R"(zuv.register({file_handlers = {{id = "x", open = function() end, extensions = {".MD", "md", 7}}}}))",
      All());
  const auto& h = p->FileHandlers.at(0);
  // Extensions lose their leading dot and are lowercased, so ".MD" becomes "md"; numbers turn into
  // text, and duplicates are kept.
  EXPECT_EQ(h.Extensions, (std::vector<std::string>{"md", "md", "7"}));
  // Only what follows the last dot of the file name counts, in any case: "x.tar.7" matches "7" and
  // "a.md.txt" does not match "md". A name without a dot never matches here, even if its folder
  // has one, as in "dir.md/x".
  for (auto [path, want] :
       {std::pair{"/a/READ.Md", true}, std::pair{"x.tar.7", true}, std::pair{".md", true},
        std::pair{"md", false}, std::pair{"a.md.txt", false}, std::pair{"dir.md/x", false}})
    EXPECT_EQ(h.matchesExtension(path), want) << path;
}

TEST(Register, DestroyDropsTheStoredFunctions) {
  auto p =
      Loaded("zuv.register({sidebar = {render = function() end}})\nzuv.on_install(function() end)", All());
  p->Destroy();
  EXPECT_FALSE(p->RenderFunc);
  EXPECT_FALSE(p->InstallFunc);
}

}  // namespace
}  // namespace zuv::plugin
