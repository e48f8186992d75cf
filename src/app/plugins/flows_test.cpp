/*
 * These tests drive the plugin flows from the outside: a test builds a window with four test
 * plugins, runs a command by its identifier or calls a flow directly, and then reads what the user
 * would see. Dialog titles, rows and messages, the output panel, the status segments, the plugin
 * registry and the plugin folder on disk serve as evidence. Installs are checked without a
 * network, either by handing a finished result to its handler or by catching what the background
 * worker posts.
 */
#include "app/plugins/flows.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "app/plugins/testing_plugins_test.h"
#include "app/wiring/registration.h"
#include "base/log.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "i18n/i18n.h"
#include "plugin/lua_testutil.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "ui/panels/output_widget.h"
#include "widgets/containers.h"
#include "widgets/keyvalue.h"
#include "widgets/labels.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

// The window with the plugins of testdata/flows: "one" and "two" approved and loaded,
// "new_a" and "new_b" installed and waiting for approval.
struct FlowWindow : testing::EditorWindow {
  base::TempDir tmp{"zuv-flows"};
  base::ScopedLogCapture logs;
  std::shared_ptr<plugin::Manager> m;

  // The configuration override comes first, so that whatever looks up the configuration folder
  // from here on gets the temporary one. The bridge and the commands are in place before the
  // plugins start.
  FlowWindow() {
    config::SetConfigDirOverride(tmp.path());
    app.Output = ui::NewOutputWidget();
    InstallPluginBridge(app);
    RegisterCommands(app);
    m = testing::StartTestPlugins(app, tmp, "flows", false);
  }
  // Plugins shut down while the override still holds and the temporary folder still exists:
  // members are destroyed only after this body has run, and m goes before tmp.
  ~FlowWindow() {
    ShutdownPlugins(app);
    config::SetConfigDirOverride("");
  }
  // The placeholder lets a missing dialog fail as a readable mismatch instead of a null
  // dereference.
  std::string title() {
    auto d = dialog();
    return d ? d->Title : "<no dialog>";
  }
  // The texts of the dialog's rows and paragraphs.
  std::vector<std::string> body() {
    std::vector<std::string> out;
    auto d = dialog();
    if (!d) return out;
    // Content that is not a stack is treated as its own single part. Only one level of a stack is
    // opened, so rows nested deeper would not appear.
    std::vector<widgets::WidgetPtr> parts{d->Content};
    if (auto v = std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content)) parts = v->Children;
    for (const auto& w : parts) {
      if (auto l = std::dynamic_pointer_cast<widgets::WrappingKeyValueListWidget>(w))
        for (const auto& e : l->List->Entries) out.push_back(e.Key + "=" + e.Value);
      if (auto l = std::dynamic_pointer_cast<widgets::KeyValueListWidget>(w))
        for (const auto& e : l->Entries) out.push_back(e.Key + "=" + e.Value);
      if (auto p = std::dynamic_pointer_cast<widgets::ParagraphWidget>(w)) out.push_back(p->Text);
    }
    return out;
  }
  std::vector<std::string> output() {
    std::vector<std::string> out;
    for (const auto& l : app.Output->Lines) out.push_back(l.PluginName + " " + l.Level + " " + l.Message);
    return out;
  }
  // Asks the registry's record, which is separate from FindPlugin: a denied plugin keeps its
  // record although FindPlugin no longer returns it.
  bool registered(const std::string& name) { return m->Registry().Find(name) != nullptr; }
};

// With home /home/u, a write grant on "/home" counts because it contains the home folder, while
// "~/notes" lies below it and does not. The result has an order of its own, not that of the JSON:
// system.exec is written before input in the last case but comes after it in the result.
TEST(PluginApproval, ProgramRunnersNameWhatRunsPrograms) {
  struct Case {
    const char* json;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"commands": true, "fs.read": ["*"]})", {}},
      {R"({"terminal.control": true, "input": true})", {"terminal.control", "input"}},
      {R"({"fs.write": ["*"]})", {"fs.write"}},
      {R"({"fs.write": ["~"]})", {"fs.write"}},
      {R"({"fs.write": ["/home"]})", {"fs.write"}},
      {R"({"fs.write": ["~/notes"]})", {}},
      {R"({"settings": true, "settings_keys": ["terminal.*"]})", {"settings"}},
      {R"({"settings": true, "settings_keys": ["lsp.servers.go"]})", {"settings"}},
      {R"({"settings": true, "settings_keys": ["editor.tabSize"]})", {}},
      {R"({"settings": true, "settings_keys": ["*"]})", {"settings"}},
      {R"({"system.exec": ["/usr/bin/git"], "input": true})", {"input", "system.exec"}},
  };
  for (const auto& c : cases) {
    plugin::PermissionSet p;
    // An Error tests true when it holds a failure, so ASSERT_FALSE here demands that the JSON
    // parses.
    ASSERT_FALSE(p.UnmarshalJSON(c.json)) << c.json;
    EXPECT_EQ(programRunners(p, "/home/u"), c.want) << c.json;
  }
}

TEST(PluginApproval, AllowLoadsDenyDisablesOneDialogAtATime) {
  FlowWindow w;
  ASSERT_EQ(w.app.PendingPluginApprovals.size(), 2u);
  w.app.pluginHooks.ShowPluginApprovalDialog();
  ASSERT_EQ(w.title(), "New A requests");
  auto rows = w.body();
  // Guards the next index: the size is unsigned, so subtracting 2 from a shorter list would wrap
  // around.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[rows.size() - 2], "Can run programs through: terminal.control, input");
  EXPECT_EQ(rows.back(), std::string(i18n::Text("plugins.communityApprovalNotice")));
  EXPECT_GE(w.dialog()->BoxWidth, 50);
  EXPECT_EQ(w.dialogs(), 1u);

  // One press both loads new_a and brings up the next plugin in the queue, so no second request
  // for a dialog is made below.
  w.press("Allow");
  ASSERT_TRUE(w.m->FindPlugin("new_a"));
  EXPECT_TRUE(w.m->FindPlugin("new_a")->Loaded());
  EXPECT_TRUE(w.reg.Get("new_a.go").second) << "wired: its commands are registered";
  EXPECT_TRUE(w.registered("new_a"));

  // The second waits its turn, then shows only its permission rows.
  ASSERT_EQ(w.title(), "new_b requests");
  EXPECT_EQ(w.dialogs(), 1u);
  for (const auto& r : w.body()) EXPECT_EQ(r.find("Can run programs"), std::string::npos) << r;
  // Escape counts as a denial: the queue empties and the plugin is recorded as disabled, rather
  // than left waiting.
  w.key(widgets::testing::Key(tui::KeyEsc));
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_TRUE(w.app.PendingPluginApprovals.empty());
  EXPECT_FALSE(w.m->FindPlugin("new_b"));
  ASSERT_TRUE(w.registered("new_b"));
  EXPECT_FALSE(w.m->Registry().Find("new_b")->Enabled) << "a plugin not installed this run is recorded disabled";
}

TEST(PluginApproval, RequestingAgainNeverQueuesTwice) {
  FlowWindow w;
  // A copy of the pointer, since the requests reorder the queue. The first one moves new_b from
  // index 1 to 0, and the second finds it already in front, so the size stays 2.
  auto b = w.app.PendingPluginApprovals[1];
  requestPluginApproval(w.app, b);
  requestPluginApproval(w.app, b);
  ASSERT_EQ(w.app.PendingPluginApprovals.size(), 2u);
  EXPECT_EQ(w.app.PendingPluginApprovals[0], b);
  EXPECT_EQ(w.title(), "new_b requests");
  EXPECT_EQ(w.dialogs(), 1u) << "the earlier dialog is replaced";
}

TEST(PluginCommands, ListShowsLoadedPluginsWithTheirState) {
  FlowWindow w;
  // A recorded error alone changes the state shown; the plugin stays loaded and listed. The two
  // plugins awaiting approval have no row.
  w.m->FindPlugin("two")->LastError = base::Error::New("boom");
  ASSERT_TRUE(w.run("plugin.list"));
  EXPECT_EQ(w.title(), "Installed Plugins");
  EXPECT_EQ(w.body(), (std::vector<std::string>{"Plugin One=enabled v1.2", "two=error v0.1"}));
}

TEST(PluginCommands, ReloadOneAtOnceAndChooseAmongMore) {
  FlowWindow w;
  // Calling the plugin's mark function gives it a status segment, which the reload must then
  // clear.
  ASSERT_FALSE(plugin::testing::CallGlobal(*w.m->FindPlugin("one"), "mark"));
  ASSERT_TRUE(w.app.Status.Segment("one:one"));
  ASSERT_TRUE(w.run("plugin.reload"));
  EXPECT_EQ(w.title(), "Reload Plugin");
  EXPECT_EQ(w.selectLabels(), (std::vector<std::string>{"one", "two"}));
  // Calling the callback stands in for picking the row. The reload finishes inside the call, so
  // its effects can be checked at once.
  w.select()->Config.OnSelect("one");
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_FALSE(w.app.Status.Segment("one:one")) << "its sources are cleared";
  EXPECT_EQ(w.output(), (std::vector<std::string>{"one info reloaded successfully"}));
  EXPECT_TRUE(w.reg.Get("one.hi").second);

  // One plugin left: reloaded without asking.
  removePlugin(w.app, "two");
  ASSERT_TRUE(w.run("plugin.reload"));
  EXPECT_EQ(w.dialogs(), 0u);
  // One line from the first reload and one from this; removing the other plugin added none.
  EXPECT_EQ(w.output().size(), 2u);
}

TEST(PluginCommands, EmptyListsShowTheirNotice) {
  FlowWindow w;
  removePlugin(w.app, "one");
  removePlugin(w.app, "two");
  ASSERT_TRUE(w.run("plugin.reloadAll"));
  EXPECT_EQ(w.dialogs(), 0u) << "reloading all with none does nothing";
  ASSERT_TRUE(w.run("plugin.reload"));
  EXPECT_EQ(w.message(), "No plugins loaded.");
  w.press("Close");
  ASSERT_TRUE(w.run("plugin.list"));
  EXPECT_EQ(w.message(), "No plugins installed.");
}

TEST(PluginCommands, UninstallConfirmsThenRemovesEverything) {
  FlowWindow w;
  ASSERT_FALSE(plugin::testing::CallGlobal(*w.m->FindPlugin("one"), "mark"));
  // Disabled first, so that the list offered for uninstalling has to reach beyond the enabled
  // plugins.
  PluginToggleByName(w.app, "two", false);
  ASSERT_TRUE(w.run("plugin.uninstall"));
  EXPECT_EQ(w.selectLabels(), (std::vector<std::string>{"one", "two"})) << "disabled plugins are offered";
  w.select()->Config.OnSelect("one");
  EXPECT_EQ(w.title(), "Confirm Uninstall");
  EXPECT_EQ(w.message(), "Remove plugin \"one\"?");
  w.press("Uninstall");
  EXPECT_FALSE(w.m->FindPlugin("one"));
  EXPECT_FALSE(w.registered("one"));
  EXPECT_FALSE(fs::exists(w.tmp.Join("plugins/one")));
  EXPECT_FALSE(w.app.Status.Segment("one:one"));
}

TEST(PluginCommands, InstallFailureIsShownAndTouchesNoPage) {
  FlowWindow w;
  std::vector<std::string> resets;
  bridgeState(w.app).resetPluginDetailButton = [&](const std::string& n) { resets.push_back(n); };
  // The empty name marks an install that did not start from a detail page, so no page button may
  // be reset. The later result carries "notes" and resets exactly that one.
  handlePluginInstallResult(w.app, {nullptr, "", base::Error::New("only https:// URLs are allowed for plugin install")});
  EXPECT_EQ(w.title(), "Install Failed");
  EXPECT_EQ(w.message(), "only https:// URLs are allowed for plugin install");
  EXPECT_TRUE(resets.empty());
  w.press("Close");
  handlePluginInstallResult(w.app, {nullptr, "notes", base::Error::New("x")});
  EXPECT_EQ(resets, std::vector<std::string>{"notes"});
}

TEST(PluginCommands, InstallCommandRefusesPlainHTTP) {
  FlowWindow w;
  std::vector<std::any> posted;
  // The post hook may be called from a worker thread, hence the lock.
  std::mutex mu;
  bridgeState(w.app).post = [&](std::any v) {
    std::lock_guard lock(mu);
    posted.push_back(std::move(v));
  };
  ASSERT_TRUE(w.run("plugin.install"));
  EXPECT_EQ(w.title(), "Install Plugin");
  w.submit("http://example.invalid/x.git");
  // Once the workers are done nothing else posts, so the list is read without the lock from here
  // on.
  bridgeState(w.app).workers->Wait();
  ASSERT_EQ(posted.size(), 1u);
  // Looks up the handler by the payload's type and runs it by hand, in place of the event loop.
  const auto* h = w.app.Payloads.Find(posted[0].type());
  ASSERT_TRUE(h);
  (*h)(posted[0]);
  EXPECT_EQ(w.title(), "Install Failed");
  // Searches for the text instead of comparing the whole message, which leaves room for context
  // around the error.
  EXPECT_NE(w.message().find("only https:// URLs are allowed for plugin install"), std::string::npos) << w.message();
}

}  // namespace
}  // namespace zuv::app
