// The debug command that runs the open document as a plugin, through the real bridge.
#include <gtest/gtest.h>

#include "app/commands/debug_commands.h"
#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "ui/panels/command_line.h"

namespace zuv::app {
namespace {

// A command "demo.go" whose handler sets a status item and opens a prompt; its submit
// sets a second item.
constexpr const char* kDemo = R"(local zuv = require("zuv")
zuv.register({commands = {{id = "demo.go", title = "Demo: Go", handler = function()
  zuv.set_status_item("left", "one", "demo-one")
  zuv.command_line.show({prefix = ">", on_submit = function(t) zuv.set_status_item("left", "two", "got " .. t) end})
end}}})
)";

// An editor window with a plugin manager running on a temporary configuration folder. The folder
// override comes first in the constructor, so the manager is created and started with the test's
// folder in effect.
struct RunWindow : testing::EditorWindow {
  base::TempDir tmp{"zuv-debugrun"};
  std::shared_ptr<plugin::Manager> m;
  RunWindow() {
    config::SetConfigDirOverride(tmp.path());
    InstallPluginBridge(app);
    registerDebugCommands(app);
    m = NewAppPluginManager(app);
    StartPlugins(app);
  }
  ~RunWindow() {
    // Plugins are shut down while the override still points at the temporary folder, which is
    // itself deleted only after this destructor body.
    ShutdownPlugins(app);
    config::SetConfigDirOverride("");
  }
  std::string note() const { return app.Status.Notification; }
  std::string segment(const std::string& id) {
    auto* s = app.Status.Segment(id);
    return s ? s->Text : "<none>";
  }
};

TEST(DebugRunPlugin, NamesGrantAndFailures) {
  RunWindow w;
  struct Case {
    const char* what;
    std::string path;  // "" untitled
    std::string source;
    std::string note;
    std::string name;  // the plugin registered, or "" for none
    std::string dir;
  } cases[] = {
      {"untitled", "", "local x = 1", "Plugin loaded: debug-plugin", "debug-plugin", "."},
      {"a file", w.tmp.Join("scripts/demo.lua"), "local x = 1", "Plugin loaded: demo", "demo",
       w.tmp.Join("scripts")},
      {"blank", "", " \n\t\n", "Buffer is empty", "", ""},
      {"script error", w.tmp.Join("bad.lua"), "error('boom')", "Plugin error: ", "", ""},
  };
  // The cases share one window, so plugins loaded by earlier cases stay registered; each case
  // therefore looks up its own name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.tab(c.path, c.source);
    ASSERT_TRUE(w.run("debug.runPlugin"));
    // Compared as a prefix, because the script error case continues with the Lua message after
    // "Plugin error: ".
    EXPECT_EQ(w.note().rfind(c.note, 0), 0u) << w.note();
    if (c.name.empty()) {
      // "bad" is the name that bad.lua would have given, as demo.lua gives demo, so a failed
      // script must leave no such plugin registered.
      EXPECT_EQ(w.m->FindPlugin("bad"), nullptr);
      continue;
    }
    auto p = w.m->FindPlugin(c.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Dir, c.dir);
    EXPECT_EQ(p->Manifest.Entry, "inline");
    EXPECT_TRUE(p->Granted == debugRunGrant());
    EXPECT_FALSE(p->Granted.Settings);
    EXPECT_FALSE(p->Granted.TerminalPalette);
    EXPECT_TRUE(p->Granted.SystemExec.empty());
    EXPECT_TRUE(p->Granted.NetworkHTTP.All);
  }
}

TEST(DebugRunPlugin, RunTwiceKeepsOneInstanceAndThePromptReachesThePlugin) {
  RunWindow w;
  w.tab(w.tmp.Join("scripts/demo.lua"), kDemo);
  ASSERT_TRUE(w.run("debug.runPlugin"));
  ASSERT_TRUE(w.run("debug.runPlugin"));
  size_t named = 0;
  // Adds the comparison result as 0 or 1, so the sum counts the plugins named demo; a second run
  // that only added an instance would give 2.
  for (const auto& p : w.m->Plugins()) named += p->Name == "demo";
  EXPECT_EQ(named, 1u);

  ASSERT_TRUE(w.run("demo.go"));
  // The plugin calls the item "one"; the segment id carries the plugin's name in front, giving
  // "demo:one".
  EXPECT_EQ(w.segment("demo:one"), "demo-one");
  ASSERT_NE(w.app.commandLine, nullptr);
  EXPECT_EQ(w.app.Root->Focused, w.app.commandLine);
  // The keys go through the window and not straight to the prompt, so this also depends on the
  // prompt holding the focus checked above.
  for (const char* k : {"h", "i"}) w.key(widgets::testing::Char(k));
  w.key(widgets::testing::Key(tui::KeyEnter));
  EXPECT_EQ(w.app.commandLine, nullptr);
  // The submit handler receives the typed text without the ">" prefix.
  EXPECT_EQ(w.segment("demo:two"), "got hi");
}

TEST(DebugRunPlugin, RefusedWhileAPluginSimulatesInputAndWithoutAManager) {
  RunWindow w;
  w.tab("", "local x = 1");
  bool simulating = true;
  // Stands in for the bridge's own answer; the lambda reads the local flag by reference, so
  // changing the flag later switches the refusal off.
  w.app.pluginHooks.pluginInputActive = [&] { return simulating; };
  ASSERT_TRUE(w.run("debug.runPlugin"));
  EXPECT_EQ(w.m->FindPlugin("debug-plugin"), nullptr);
  // The refusal is silent: the command still counts as run, but no notification is set.
  EXPECT_EQ(w.note(), "");

  simulating = false;
  // Taken out only for this check and put back below, so the window's destructor shuts the plugins
  // down with the manager in place.
  auto manager = std::move(w.app.PluginManager);
  w.app.PluginManager = nullptr;
  ASSERT_TRUE(w.run("debug.runPlugin"));
  EXPECT_EQ(w.note(), "No active editor");
  w.app.PluginManager = std::move(manager);
}

}  // namespace
}  // namespace zuv::app
