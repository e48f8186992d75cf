/*
 * Checks the two plugin menus in a test window with loaded plugins: which lines they show, what
 * choosing or dismissing does, and where the focus ends up. The tests call the handlers of the top
 * overlay directly instead of sending clicks. Worker results are caught by the fixture's post
 * function and stay in a list until a test passes them to their payload handler, so the update
 * test decides when each dialog appears.
 */
#include "app/plugins/menus.h"

#include <gtest/gtest.h>

#include <any>
#include <mutex>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "app/plugins/flows.h"
#include "app/plugins/plugins_panel.h"
#include "app/plugins/testing_plugins_test.h"
#include "base/tempdir.h"
#include "base/timer.h"
#include "config/paths.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "ui/workbench/contextmenu_widget.h"
#include "widgets/button.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

// The plugins of testdata/flows ("one" and "two" loaded, "new_a" and "new_b" waiting)
// with the Plugins panel; posted worker results are kept.
struct MenuWindow : testing::EditorWindow {
  // Declared before the manager and the panel, so the directory is destroyed after them.
  base::TempDir tmp{"zuv-plugin-menus"};
  std::shared_ptr<plugin::Manager> m;
  std::shared_ptr<PluginsPanel> panel;
  std::mutex mu;
  std::vector<std::any> posted;
  MenuWindow() {
    // Set before the plugins start, so that they do not start against another config directory.
    config::SetConfigDirOverride(tmp.path());
    InstallPluginBridge(app);
    m = testing::StartTestPlugins(app, tmp, "flows", false);
    panel = NewPluginsPanel(m, false);
    bridgeState(app).pluginsPanel = panel;
    // Workers may call this, hence the lock. Storing the value instead of handling it leaves the
    // timing to the test.
    bridgeState(app).post = [this](std::any v) {
      std::lock_guard lock(mu);
      posted.push_back(std::move(v));
    };
  }
  ~MenuWindow() {
    // Runs in the destructor body, while mu and posted, which the post function writes to, still
    // exist.
    ShutdownPlugins(app);
    config::SetConfigDirOverride("");
  }
  // Null when the top overlay is not a context menu or there is none, which is how the tests see
  // that a menu has closed.
  std::shared_ptr<ui::ContextMenuWidget> menu() {
    return std::dynamic_pointer_cast<ui::ContextMenuWidget>(app.Root->TopOverlayWidget());
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    if (auto mw = menu())
      for (const auto& i : mw->Items) out.push_back(i.IsSep ? "-" : i.Label);
    return out;
  }
  void choose(const std::string& command) {
    auto mw = menu();
    ASSERT_TRUE(mw);
    // The handler pops its own menu, so a copy is called that does not depend on the widget.
    auto f = mw->OnExec;
    f(command);
  }
  void dismiss() {
    auto mw = menu();
    ASSERT_TRUE(mw);
    auto f = mw->OnDismiss;
    f();
  }
  std::string title() {
    auto d = dialog();
    return d ? d->Title : "<no dialog>";
  }
  // A plugin the manager cannot find counts as not enabled.
  bool enabled(const std::string& name) {
    auto p = m->FindPlugin(name);
    return p && p->Enabled && p->Loaded();
  }
};

TEST(PluginMenus, RowMenuTogglesAndLeavesTheFocusOnTheInstalledTree) {
  MenuWindow w;
  auto other = std::make_shared<widgets::testing::Leaf>();
  w.app.menuReturnFocus = other;

  ShowPluginRowMenu(w.app, "one", true, 3, 4);
  EXPECT_EQ(w.labels(), (std::vector<std::string>{"Disable", "Update", "Uninstall"}));
  EXPECT_EQ(w.app.Root->Focused, w.menu());
  w.choose("toggle");
  EXPECT_FALSE(w.menu());
  EXPECT_FALSE(w.enabled("one"));
  EXPECT_EQ(w.app.Root->Focused, w.panel->InstalledTree);
  EXPECT_EQ(w.app.menuReturnFocus.lock(), other) << "the row menu leaves what the actions menu remembered";

  ShowPluginRowMenu(w.app, "one", false, 3, 4);
  EXPECT_EQ(w.labels().front(), "Enable");
  w.choose("toggle");
  EXPECT_TRUE(w.enabled("one"));

  // The focus starts in the editor here, so finding it on the tree afterwards shows that
  // dismissing moved it.
  w.app.Root->SetFocus(w.app.EditorGroup);
  ShowPluginRowMenu(w.app, "one", true, 3, 4);
  w.dismiss();
  EXPECT_FALSE(w.menu());
  EXPECT_TRUE(w.enabled("one"));
  EXPECT_EQ(w.app.Root->Focused, w.panel->InstalledTree);

  // Uninstall asks first.
  ShowPluginRowMenu(w.app, "one", true, 3, 4);
  w.choose("uninstall");
  EXPECT_EQ(w.title(), "Confirm Uninstall");
}

TEST(PluginMenus, ActionsMenuRunsItsCommandsAndGivesTheFocusBack) {
  MenuWindow w;
  std::vector<widgets::MenuEntry> entries = w.panel->Dropdown->Config.Entries;
  w.app.Root->SetFocus(w.panel->SearchInput);
  ShowPluginDropdownMenu(w.app, entries, 10, 2);
  EXPECT_EQ(w.labels(), (std::vector<std::string>{"Update All", "Refresh", "-", "Help"}));

  // Help without a help command does nothing; with one it runs it.
  w.choose("help");
  EXPECT_FALSE(w.menu());
  EXPECT_EQ(w.app.Root->Focused, w.panel->SearchInput);
  int helps = 0;
  command::Command help;
  help.ID = "plugin.help";
  help.Handler = [&] { ++helps; };
  w.reg.Register(help);
  // With nothing remembered and nothing focused, the menu has no earlier place to give the focus
  // back to.
  w.app.menuReturnFocus.reset();
  w.app.Root->SetFocus(nullptr);
  ShowPluginDropdownMenu(w.app, entries, 10, 2);
  w.choose("help");
  EXPECT_EQ(helps, 1);
  EXPECT_EQ(w.app.Root->Focused, w.app.EditorGroup) << "nothing remembered: the editor";

  // Dismissing gives the focus back too.
  w.app.Root->SetFocus(w.panel->InstalledTree);
  ShowPluginDropdownMenu(w.app, entries, 10, 2);
  w.dismiss();
  EXPECT_EQ(w.app.Root->Focused, w.panel->InstalledTree);
}

TEST(PluginMenus, UpdateAllFetchesEveryRegisteredPlugin) {
  MenuWindow w;
  handlePluginDropdownCommand(w.app, "updateAll");
  // Once the wait is over the update workers have finished, so posted can be read without the
  // lock.
  if (auto& g = bridgeState(w.app).workers) g->Wait();
  ASSERT_EQ(w.posted.size(), 2u) << "one and two are registered";
  // One result at a time: its dialog is closed before the next is handled, so title() reads the
  // new failure and not the previous one.
  for (auto& v : w.posted) {
    const auto* h = w.app.Payloads.Find(v.type());
    ASSERT_TRUE(h);
    (*h)(v);
    EXPECT_EQ(w.title(), "Update Failed") << "neither has a repository";
    w.press("Close");
  }

  // With both plugins uninstalled the registry has no entries left, so updateAll has nothing to
  // fetch; the unknown command posts nothing either.
  for (const auto& e : std::vector<std::string>{"one", "two"}) (void)w.m->Uninstall(e);
  w.posted.clear();
  handlePluginDropdownCommand(w.app, "updateAll");
  handlePluginDropdownCommand(w.app, "unknown");
  if (auto& g = bridgeState(w.app).workers) g->Wait();
  EXPECT_TRUE(w.posted.empty());
}

}  // namespace
}  // namespace zuv::app
