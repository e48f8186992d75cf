/*
 * Loads Lua plugins that overreach into a test editor window and checks what the window, the
 * command registry and the log hold afterwards. The PluginWindow fixture runs start-up and
 * shutdown in the order the bridge needs, and its helpers call a plugin's global function or read
 * a global back as text. Keys are sent through the window, so a test sees whether the built-in
 * binding or the plugin's one answered. The last two tests need no window and check the text cut
 * and the manifest chosen for a single plugin file.
 */
#include "app/plugins/bridge.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/testing_plugins_test.h"
#include "base/log.h"
#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "config/paths.h"
#include "plugin/lua_testutil.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

// The editor window with the hostile plugins installed, approved and loaded as start-up
// loads them.
struct PluginWindow : testing::EditorWindow {
  base::TempDir tmp{"zuv-bridge"};
  base::ScopedLogCapture logs;
  std::shared_ptr<plugin::Manager> m;

  PluginWindow() {
    // Set before the plugins start, because the plugin registry lives beside the configuration and
    // has to land in the temporary folder.
    config::SetConfigDirOverride(tmp.path());
    InstallPluginBridge(app);
    // Registered after the bridge began recording built-in ids and before the plugins load, so it
    // counts as a built-in command. Running it only raises debugRuns.
    app.Reg->Register({"debug.runPlugin", "Run Plugin", "", {}, [this] { debugRuns++; }});
    m = testing::StartTestPlugins(app, tmp, "hostile");
  }
  ~PluginWindow() {
    // Runs while the manager, the log capture and the temporary folder still exist, since members
    // are destroyed after this body.
    ShutdownPlugins(app);
    config::SetConfigDirOverride("");
  }
  // The result is dereferenced unchecked, so the name must be that of a loaded plugin.
  plugin::Plugin& plug(const std::string& name) { return *m->FindPlugin(name); }
  base::Error call(const std::string& name, const char* fn) { return plugin::testing::CallGlobal(plug(name), fn); }
  std::string global(const std::string& name, const char* g) { return plugin::testing::GlobalText(plug(name), g); }
  size_t logged(std::string_view message) { return logs.sink().Find(message).size(); }
  int debugRuns = 0;
};

TEST(PluginBridge, HostilePluginsStayInTheirGrant) {
  PluginWindow w;
  ASSERT_EQ(w.m->PluginCount(), 5u);

  // The Lua call itself succeeds; the refusal is handed to the script, which keeps its text in the
  // global "ran".
  ASSERT_FALSE(w.call("a_runner", "try"));
  EXPECT_NE(w.global("a_runner", "ran").find("command \"debug.runPlugin\" is not available to plugins"),
            std::string::npos)
      << w.global("a_runner", "ran");
  EXPECT_EQ(w.debugRuns, 0);
  EXPECT_GE(w.logged("plugin command refused"), 1u);

  // The built-in save stays, and so do its keys; the plugin's other bindings work.
  auto [save, found] = w.reg.Get("file.save");
  ASSERT_TRUE(found);
  EXPECT_NE(save.Title, "Fake Save");
  std::string path = w.tmp.WriteFile("a.txt", "abc");
  ASSERT_FALSE(w.group().OpenFile(path));
  // The letter goes in front of "abc", so a file holding "zabc" proves that Ctrl+S reached the
  // built-in save, while hits at 0 proves the plugin's binding stayed silent.
  w.key(widgets::testing::Char("z"));
  w.key(widgets::testing::Key('S', "", tui::ModCtrl));
  EXPECT_EQ(zuv::testing::ReadFile(path), "zabc");
  EXPECT_EQ(w.global("b_saver", "hits"), "0");
  w.key(widgets::testing::Key(tui::KeyF(7)));
  EXPECT_EQ(w.global("b_saver", "hits"), "1");
  EXPECT_EQ(w.logged("plugin keybinding parse error"), 1u);
  EXPECT_EQ(w.reg.Get("x.y").first.Shortcut, "F7") << "each binding sets the text: the last stays";

  // Quitting asks about unsaved work.
  w.key(widgets::testing::Char("q"));
  // The save above left the buffer unmodified, so the extra letter is what makes this quit request
  // ask instead of ending the loop.
  ASSERT_FALSE(w.call("c_quitter", "go"));
  EXPECT_TRUE(w.app.Running->load());
  EXPECT_EQ(w.dialogs(), 1u) << "the unsaved-changes question";
  EXPECT_EQ(w.buttons().size(), 2u);

  ASSERT_FALSE(w.call("d_flood", "go"));
  // The echo line holds exactly 65536 bytes, the full limit.
  EXPECT_EQ(w.app.Status.EchoText.size(), kMaxPluginText);

  // Execute reports true although the handler raises: the command was found and run, and its error
  // goes to the log and the notification.
  EXPECT_TRUE(w.reg.Execute("raiser.go"));
  auto errs = w.logs.sink().Find("plugin command error");
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_NE(base::FormatLogRecord(errs[0]).find("kaput"), std::string::npos);
  // The failure shows outside the Output panel too, naming the plugin.
  EXPECT_EQ(w.app.Status.Notification, "Plugin e_raiser: Raiser: Go failed: kaput");
}

// Rebuilding the key tables (the key-binding editor) keeps the plugins' keys behind the
// built-in ones, and their shortcut texts follow the modifier setting.
TEST(PluginBridge, PluginKeysSurviveARebindAndFollowTheModifier) {
  PluginWindow w;
  ASSERT_FALSE(w.group().OpenFile(w.tmp.WriteFile("a.txt", "abc")));
  w.app.RebindKeys();
  w.key(widgets::testing::Key(tui::KeyF(7)));
  w.key(widgets::testing::Key('K', "", tui::ModCtrl));
  w.key(widgets::testing::Char("z"));
  // F7 took hits from 0 to 1 in the test above, so the other 10 come from the Ctrl+K Z chord. A
  // binding that fired twice after the rebuild would give a different sum.
  EXPECT_EQ(w.global("b_saver", "hits"), "11");
  EXPECT_EQ(w.reg.Get("x.y").first.Shortcut, "F7");
  EXPECT_EQ(w.reg.Get("x.z").first.Shortcut, "Ctrl+K Z");
  w.key(widgets::testing::Key('S', "", tui::ModCtrl));
  EXPECT_EQ(w.global("b_saver", "hits"), "11") << "the built-in save still wins";

  // The window and the shortcut texts are told about the mask separately, so both calls need the
  // same value.
  w.app.Root->SetControlModifiers(8);
  w.app.settingsHooks.refreshPluginShortcutLabels(8);
  EXPECT_EQ(w.reg.Get("x.z").first.Shortcut, "Super+K Z");
  size_t keys = w.app.Root->GlobalKeys.size();
  w.app.RebindKeys();
  EXPECT_EQ(w.app.Root->GlobalKeys.size(), keys) << "a rebuild binds each plugin key once";
}

TEST(PluginBridge, CutTextKeepsCharacters) {
  // 65535 letters plus the two bytes of the accented one make 65537. A cut at 65536 would split
  // that character, so the whole of it goes and 65535 bytes remain.
  std::string s(kMaxPluginText - 1, 'a');
  s += "é";  // straddles the cut
  EXPECT_EQ(cutPluginText(s).size(), kMaxPluginText - 1);
  EXPECT_EQ(cutPluginText("short"), "short");
}

TEST(PluginBridge, DebugManifestChoices) {
  base::TempDir tmp{"zuv-bridge-manifest"};
  auto inline_ = debugPluginManifest(tmp.WriteFile("demo.lua", ""));
  ASSERT_TRUE(inline_.ok());
  EXPECT_EQ(inline_->first.Name, "demo");
  EXPECT_TRUE(inline_->second.Settings);
  EXPECT_EQ(inline_->second.SettingsKeys, std::vector<std::string>{"*"});
  EXPECT_TRUE(inline_->second.SystemExec.empty());
  EXPECT_FALSE(inline_->second.TerminalPalette);
  EXPECT_TRUE(inline_->second.NetworkHTTP.All && inline_->second.NetworkRPC.All);
  // The upper-case extension is not stripped, so it stays in the plugin's name.
  EXPECT_EQ(debugPluginManifest(tmp.WriteFile("x/TOOL.LUA", ""))->first.Name, "TOOL.LUA");

  // The manifest applies although its entry names another file than the one run, and its grant
  // replaces the broad one: commands and nothing else.
  tmp.WriteFile("m/plugin.zuv.json", R"({"name": "named", "entry": "other.lua", "permissions": {"commands": true}})");
  auto named = debugPluginManifest(tmp.WriteFile("m/run.lua", ""));
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->first.Name, "named");
  plugin::PermissionSet want;
  want.Commands = true;
  EXPECT_EQ(named->second, want);
}

}  // namespace
}  // namespace zuv::app
