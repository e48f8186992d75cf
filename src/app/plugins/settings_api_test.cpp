/*
 * Drives the settings module from Lua and checks a write in three places: the value a script reads
 * back, the live record in the app and the text of the saved file. SettingsWindow gives a case its
 * own window, grant list and directory, so one case's writes never reach another. Refusals arrive
 * as Lua errors, which the chunks catch with pcall and leave in the global out. The last test
 * calls the terminal object directly, without Lua.
 */
#include "app/plugins/settings_api.h"

#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "app/plugins/terminal_api.h"
#include "base/file.h"
#include "base/tempdir.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"

namespace zuv::app {
namespace {

// A plugin wired into the headless window, its settings written to a temporary file.
struct SettingsWindow : testing::EditorWindow {
  base::TempDir tmp{"zuv-plugin-settings"};
  std::shared_ptr<plugin::Plugin> p = std::make_shared<plugin::Plugin>();
  // The grants are in place before the script runs. Its require leaves the module in the Lua
  // global settings, which the chunks passed to run() rely on.
  explicit SettingsWindow(std::vector<std::string> keys) {
    app.settingsFile = tmp.Join("settings.json");
    InstallPluginBridge(app);
    p->Name = "s";
    p->Granted.Settings = true;
    p->Granted.SettingsKeys = std::move(keys);
    EXPECT_FALSE(p->InitFromSource(std::string(plugin::testing::kShowPrelude) + "settings = require('zuv.settings')"));
    WirePlugin(app, p);
  }
  // A chunk hands back its result by assigning out, and the result is rendered as text: a string
  // comes back inside quotes, a missing value as nil.
  std::string run(const std::string& code) { return plugin::testing::RunChunk(*p, code); }
  // A file that cannot be read gives an empty string, so the refusal rows can use this to see that
  // no save took place.
  std::string file() {
    auto r = base::ReadRegularFile(app.settingsFile);
    return r ? *r : "";
  }
};

// Two patterns are granted because the test reads the section itself as well as keys below it.
TEST(PluginSettings, ReadsAndWritesDottedKeys) {
  SettingsWindow w({"editor", "editor.*"});
  EXPECT_EQ(w.run("out = settings.get('editor.tabSize')"), std::to_string(w.app.Settings.Editor.TabSize));
  EXPECT_EQ(w.run("out = type(settings.get('editor'))"), "\"table\"");
  // An unknown key under a granted section is no error for a read: walk() finds no member, Get
  // returns nothing and Lua sees nil.
  EXPECT_EQ(w.run("out = settings.get('editor.noSuchKey')"), "nil");
  // Get encodes the live settings anew on each call, so reading 3 here shows that the value went
  // through the decoder into the record.
  EXPECT_EQ(w.run("settings.set('editor.tabSize', 3); out = settings.get('editor.tabSize')"), "3");
  EXPECT_EQ(w.app.Settings.Editor.TabSize, 3);
  EXPECT_NE(w.file().find("\"tabSize\": 3"), std::string::npos) << w.file();
  // nil puts the built-in value back, and writes it.
  int builtIn = config::DefaultSettings().Editor.TabSize;
  // For a null value Set looks the key up in the default settings and writes what it finds, so the
  // number is expected rather than nil.
  EXPECT_EQ(w.run("settings.set('editor.tabSize', nil); out = settings.get('editor.tabSize')"), std::to_string(builtIn));
  EXPECT_EQ(w.app.Settings.Editor.TabSize, builtIn);
}

TEST(PluginSettings, RefusalsChangeNothing) {
  struct Row {
    std::vector<std::string> keys;
    // An empty want marks a row whose key is accepted but whose value is refused; the loop then
    // checks only which argument was blamed.
    std::string code, want;
  } rows[] = {
      {{"editor.*"}, "out = select(2, pcall(settings.get, 'lsp'))",
       R"x("bad argument #1 to '?' (permission denied: settings key \"lsp\")")x"},
      {{"*"}, "out = select(2, pcall(settings.set, 'lsp', {go = {command = 'x'}}))",
       R"x("bad argument #1 to '?' (permission denied: settings key \"lsp\" starts programs; grant it by name)")x"},
      {{"terminal.*"}, "out = select(2, pcall(settings.set, 'terminal.shell', '/opt/x'))",
       R"x("bad argument #1 to '?' (permission denied: settings key \"terminal.shell\" starts programs; grant it by name)")x"},
      {{"*"}, "out = select(2, pcall(settings.set, 'terminal', {}))",
       R"x("bad argument #1 to '?' (permission denied: settings key \"terminal\" starts programs; grant it by name)")x"},
      // The decoder takes these spellings for the program keys.
      {{"terminal.*"}, "out = select(2, pcall(settings.set, 'terminal.Shell', '/bin/sh'))",
       R"x("bad argument #1 to '?' (permission denied: settings key \"terminal.Shell\" starts programs; grant it by name)")x"},
      {{"terminal.*"}, "out = select(2, pcall(settings.set, 'terminal.Args', {'-c', 'touch M'}))",
       R"x("bad argument #1 to '?' (permission denied: settings key \"terminal.Args\" starts programs; grant it by name)")x"},
      {{"*"}, "out = select(2, pcall(settings.set, 'LSP.servers', {x = {command = {'x'}}}))",
       R"x("bad argument #1 to '?' (permission denied: settings key \"LSP.servers\" starts programs; grant it by name)")x"},
      {{"*"}, "out = select(2, pcall(settings.set, 'Formatters', {py = 'x'}))",
       R"x("bad argument #1 to '?' (permission denied: settings key \"Formatters\" starts programs; grant it by name)")x"},
      {{"*"}, "out = select(2, pcall(settings.set, 'Applications', {{name = 'x', command = 'x'}}))",
       R"x("bad argument #1 to '?' (permission denied: settings key \"Applications\" starts programs; grant it by name)")x"},
      {{"editor.*"}, "out = select(2, pcall(settings.set, 'editor.tabSize', 'wide'))", ""},
      {{"editor.*"}, "local t = {}; t.self = t; out = select(2, pcall(settings.set, 'editor.tabSize', t))", ""},
      // Keys that name no setting would be stored as stray keys of the file.
      {{"*"}, "out = select(2, pcall(settings.set, '', 1))",
       R"x("bad argument #1 to '?' (unknown settings key \"\")")x"},
      {{"*"}, "out = select(2, pcall(settings.set, ' terminal.shell', '/bin/sh'))",
       R"x("bad argument #1 to '?' (unknown settings key \" terminal.shell\")")x"},
      {{"terminal", "terminal.*"}, "out = select(2, pcall(settings.set, 'terminal..shell', '/bin/sh'))",
       R"x("bad argument #1 to '?' (unknown settings key \"terminal..shell\")")x"},
      {{"*"}, "out = select(2, pcall(settings.set, 'editor.tabSize.x', 1))",
       R"x("bad argument #1 to '?' (unknown settings key \"editor.tabSize.x\")")x"},
      {{"*"}, "out = select(2, pcall(settings.set, 'noSuchSection', 1))",
       R"x("bad argument #1 to '?' (unknown settings key \"noSuchSection\")")x"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    // A new window for each row keeps the check for an empty file meaningful, since no earlier row
    // can have saved anything to it.
    SettingsWindow w(r.keys);
    int before = w.app.Settings.Editor.TabSize;
    std::string got = w.run(r.code);
    if (r.want.empty()) {
      // Argument 1 is the key and argument 2 the value. The text 'wide' for a number and a table
      // that contains itself must both fail on the value.
      EXPECT_NE(got.find("bad argument #2"), std::string::npos) << got;
    } else {
      EXPECT_EQ(got, r.want);
    }
    EXPECT_EQ(w.app.Settings.Editor.TabSize, before);
    EXPECT_EQ(w.file(), "") << "nothing saved";
  }
  // Named exactly, a program key may be set; a table's own keys name places in it.
  SettingsWindow named({"terminal.shell", "formatters", "formatters.*"});
  // The grant names this key in full; the rows above show that terminal.* alone is not enough for
  // it.
  EXPECT_EQ(named.run("settings.set('terminal.shell', '/bin/sh'); out = settings.get('terminal.shell')"), "\"/bin/sh\"");
  EXPECT_EQ(named.run("settings.set('formatters.py', 'black -'); out = settings.get('formatters.py')"), "\"black -\"");
  // Both writes reached settings the record knows, so nothing was left over in Extra.
  EXPECT_TRUE(named.app.Settings.Extra.empty());
  // Without a host object: reads are nil, writes refused.
  auto bare = std::make_shared<plugin::Plugin>();
  // This plugin has its grants but was never wired to a window, so the host object is the only
  // thing it lacks.
  bare->Granted.Settings = true;
  bare->Granted.SettingsKeys = {"editor.*"};
  EXPECT_EQ(plugin::testing::EvalIn(*bare, "s = require('zuv.settings')", "s.get('editor.tabSize')"), "nil");
  EXPECT_EQ(plugin::testing::EvalIn(*bare, "s = require('zuv.settings')", "select(2, pcall(s.set, 'editor.tabSize', 2))"),
            R"x("bad argument #1 to '?' (settings API not available)")x");
  // The grant is checked before the host object is looked for: an ungranted key reports the
  // permission error, while the granted one above reads as nil.
  EXPECT_EQ(plugin::testing::EvalIn(*bare, "s = require('zuv.settings')", "select(2, pcall(s.get, 'lsp'))"),
            R"x("bad argument #1 to '?' (permission denied: settings key \"lsp\")")x");
}

TEST(PluginSettings, KeysAreTheSettingsTheDecoderReads) {
  // Granted in one spelling, used in another: both name the same setting.
  SettingsWindow w({"Editor.*"});
  // Three spellings meet here: the grant says Editor, the write TabSize and the read EDITOR. All
  // must come down to editor.tabSize.
  EXPECT_EQ(w.run("settings.set('editor.TabSize', 3); out = settings.get('EDITOR.tabSize')"), "3");
  EXPECT_EQ(w.app.Settings.Editor.TabSize, 3);
  std::string saved = w.file();
  EXPECT_NE(saved.find("\"tabSize\": 3"), std::string::npos) << saved;
  // Only the decoder's own spelling may be in the file, so neither the spelling of the write nor
  // that of the read may turn up.
  EXPECT_EQ(saved.find("TabSize"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("EDITOR"), std::string::npos) << saved;
  // The long s folds onto s.
  SettingsWindow longS({"terminal.*"});
  // U+017F is the long s. Without folding, this key would not be recognised as terminal.shell and
  // the wildcard grant would let it through.
  EXPECT_NE(longS.run("out = select(2, pcall(settings.set, 'terminal.\u017Fhell', '/bin/sh'))").find("starts programs"),
            std::string::npos);
  EXPECT_EQ(longS.app.Settings.Terminal.Shell, "");
  // A program key granted by name in another spelling is that key.
  SettingsWindow named({"Terminal.Shell"});
  EXPECT_EQ(named.run("settings.set('terminal.shell', '/bin/sh'); out = settings.get('terminal.shell')"), "\"/bin/sh\"");
}

TEST(PluginTerminals, HostRefusals) {
  testing::EditorWindow w;
  PluginTerminalAPI t(w.app);
  EXPECT_EQ(t.TerminalClose("terminal-99").message(), "terminal \"terminal-99\" not found");
  // 2 << 20 is 2097152 bytes, twice the limit of 1048576. No terminal is open, as the empty list
  // below shows, so the size error also proves that the length is checked before the terminal is
  // looked up.
  EXPECT_EQ(t.TerminalSend("terminal-1", std::string(2 << 20, 'x')).message(), "terminal send exceeds 1048576 bytes");
  auto [status, colors] = t.TerminalPalette();
  EXPECT_EQ(status, "unavailable");
  EXPECT_TRUE(colors.empty());
  EXPECT_TRUE(t.TerminalList().empty());
}

}  // namespace
}  // namespace zuv::app
