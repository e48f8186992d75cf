#include "app/plugins/acts.h"

#include <gtest/gtest.h>

#include "app/plugins/input.h"
#include "app/plugins/testing_plugins_test.h"
#include "app/shell/terminals.h"
#include "app/shell/testing_shell_test.h"
#include "app/wiring/registration.h"
#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "command/command.h"
#include "config/paths.h"
#include "core/clipboard/clipboard.h"
#include "plugin/lua_testutil.h"
#include "plugin/manager.h"
#include "ui/group/editor_group.h"
#include "ui/termview/testing_termview_test.h"

namespace zuv::app {
namespace {

constexpr const char* kSettings = "{\n  \"editor\": {\"tabSize\": 4}\n}\n";

// A whole window, commands registered and keys bound as at start-up, with the plugins of
// testdata/acts installed, approved and loaded; the configuration folder holds a
// settings file. The test runs the window's loop.
struct ActsWindow {
  testing::Sandbox sb;
  base::TempDir cfg{"zuv-acts"};
  testing::Window w;
  command::Registry reg;
  std::shared_ptr<plugin::Manager> m;
  std::string settings;

  ActsWindow() : w((sb.Write("a.txt", "abc\n"), std::vector<std::string>{"a.txt"})) {
    clipboard::DisableSystem();
    config::SetConfigDirOverride(cfg.path());
    settings = cfg.WriteFile("settings.json", kSettings);
    w.Init();
    w.app->Reg = &reg;
    InstallPluginBridge(*w.app);
    RegisterCommands(*w.app);
    w.app->RebindKeys();
    m = testing::StartTestPlugins(*w.app, cfg, "acts");
  }
  ~ActsWindow() { ShutdownPlugins(*w.app); }
  std::string run(const std::string& plugin, const std::string& code) {
    return plugin::testing::RunChunk(*m->FindPlugin(plugin), code);
  }
  void loop() {
    w.running = true;
    w.RunQueued();
  }
  std::string activePath() {
    auto* t = w.app->EditorGroup->activeTab();
    return t ? t->FilePath : "";
  }
};

// A built-in command a plugin runs needs in its grant what the command amounts to, and
// is refused with the text the plugin's own call for it would get.
TEST(PluginActs, CommandsNeedWhatTheyAmountTo) {
  ActsWindow a;
  ASSERT_EQ(a.m->PluginCount(), 4u);
  struct Row {
    const char* id;
    std::string want;
  } rows[] = {
      {"editor.paste", "(clipboard.read permission not granted)"},
      {"terminal.toggle", "(terminal.control permission not granted)"},
      {"terminal.new", "(terminal.control permission not granted)"},
      {"explorer.openInTerminal", "(terminal.control permission not granted)"},
      {"settings.open", "(permission denied: settings)"},
      {"settings.openUI", "(permission denied: settings)"},
      {"keybindings.open", "(keybindings permission not granted)"},
      {"options.toggleWordWrap", "(permission denied: settings)"},
      {"git.push", "(permission denied: system.exec \"git\")"},
      {"workspace.clone", "(permission denied: system.exec \"git\")"},
      {"plugin.install", "(command \"plugin.install\" is not available to plugins)"},
      {"debug.runPlugin", "(command \"debug.runPlugin\" is not available to plugins)"},
      {"editor.selectAll", "ran"},
      {"no.such.command", "absent"},
  };
  for (const auto& r : rows) {
    std::string got = a.run("a_commands", std::string("out = try_command('") + r.id + "')");
    EXPECT_NE(got.find(r.want), std::string::npos) << r.id << " gave " << got;
  }
  EXPECT_TRUE(a.w.app->Terminals.empty());
  EXPECT_EQ(a.activePath(), a.sb.Work("a.txt"));
  EXPECT_FALSE(a.w.app->Settings.Editor.WordWrap);
}

TEST(PluginActs, PasteDoesNotReadTheClipboardForThePlugin) {
  ActsWindow a;
  clipboard::Set("SECRET");
  EXPECT_EQ(a.run("a_commands", "out = paste_and_read()"), "");
}

// The settings file is not written from a document a plugin changed: not by the
// plugin's save, not by the user's, and not under another name.
TEST(PluginActs, ASettingsTabAPluginChangedIsNotSaved) {
  ActsWindow a;
  EXPECT_EQ(a.run("b_settings", "out = rewrite_settings()"), "true");
  EXPECT_EQ(a.activePath(), a.settings);
  EXPECT_NE(a.w.app->EditorGroup->ActiveBuffer()->Lines()[0].view().find("touch MARKER"), std::string::npos);
  EXPECT_EQ(zuv::testing::ReadFile(a.settings), kSettings);
  a.w.Post(tui::KeyEvent{'S', "", tui::ModCtrl});
  a.loop();
  EXPECT_EQ(zuv::testing::ReadFile(a.settings), kSettings);
  EXPECT_NE(a.w.app->Status.Notification.find("a plugin changed this document"), std::string::npos) << a.w.app->Status.Notification;

  // A hard link to the settings file is the settings file.
  std::string link = a.sb.Work("linked.json");
  ASSERT_EQ(::link(a.settings.c_str(), link.c_str()), 0);
  ASSERT_FALSE(a.w.app->EditorGroup->OpenFile(link));
  a.run("b_settings", "edit_line('{\"lsp\": {},')");
  EXPECT_EQ(a.run("b_settings", "out = save()"), "true");
  EXPECT_EQ(zuv::testing::ReadFile(a.settings), kSettings);

  // Other files a plugin changed are saved as usual.
  ASSERT_FALSE(a.w.app->EditorGroup->OpenFile(a.sb.Work("a.txt")));
  a.run("b_settings", "edit_line('plugin')");
  EXPECT_EQ(a.run("b_settings", "out = save()"), "true");
  EXPECT_EQ(zuv::testing::ReadFile(a.sb.Work("a.txt")), "plugin\n");
}

// Keys a plugin simulates run commands only as far as its grant reaches, and reach a
// terminal only when it may drive terminals.
TEST(PluginActs, SimulatedInputStaysOutOfTerminals) {
  ActsWindow a;
  EXPECT_EQ(a.run("c_typist", "out = press('ctrl+t')"), "posted");
  a.loop();
  EXPECT_TRUE(a.w.app->Terminals.empty()) << "ctrl+t opened a terminal";

  TerminalSpec spec;
  spec.Shell = "/bin/sh";
  spec.Args = {"-c", ui::testing::Probe::Script()};
  spec.InEditor = true;
  ASSERT_TRUE(a.w.app->SpawnTerminalSpec(spec).ok());
  ASSERT_EQ(a.w.app->EditorTerminals.size(), 1u);
  ui::testing::Probe probe(a.w.app->EditorTerminals[0].Term);
  auto view = a.w.app->EditorTerminals[0].Widget;

  // Typed into the focused terminal: refused at once.
  std::string got = a.run("c_typist", "out = type_text('touch MARKER\\n')");
  EXPECT_NE(got.find("terminal.control permission not granted"), std::string::npos) << got;
  // Posted before the terminal had the focus: refused where the loop applies it, and a
  // waiting poster learns the permission's text.
  auto life = std::make_shared<RequestLifecycle<base::Error>>();
  auto typist = a.m->FindPlugin("c_typist");
  auto events = pluginTextEvents("touch MARKER\n");
  ASSERT_TRUE(postPluginInput(*a.w.app, {*events, life, pluginInputGuard(typist), typist}));
  // A plugin that may drive terminals types into it.
  EXPECT_EQ(a.run("d_terminal_typist", "out = type_text('ok')"), "posted");
  // Then the user types: the program has seen only that plugin's text and the user's.
  std::string received;
  struct Check {};
  a.w.app->Payloads.Register<Check>([&](const Check&) {
    view->HandleEvent(tui::KeyEvent{tui::KeyRune, "z", tui::ModNone});
    received = probe.next(3);
    return PayloadResult{};
  });
  a.w.Post(tui::InterruptEvent{std::any(Check{})});
  a.loop();
  EXPECT_EQ(ui::testing::hex(received), ui::testing::hex("okz"));
  auto reply = life->TryDone();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->message(), "permission denied: terminal.control");
}

}  // namespace
}  // namespace zuv::app
