/*
 * Checks how panels, drawers, tabs, dialogs, context menus, commands and file handlers of plugins
 * attach to the editor window and are taken away again. Each test builds its own SurfaceWindow,
 * whose constructor prepares the panels, the configuration directory and the bridge before it
 * loads the plugins. A test then acts either through the app's functions or by calling a global
 * Lua function of a plugin. It reads the outcome from the app's widgets and from Lua globals the
 * plugin has set, so the Lua state has to stay open until the window is torn down.
 */
#include "app/plugins/surfaces.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "app/plugins/file_handlers.h"
#include "app/plugins/testing_plugins_test.h"
#include "base/log.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "plugin/lua_testutil.h"
#include "plugin/manager.h"
#include "plugin/panels/panel_widget.h"
#include "plugin/plugin.h"
#include "ui/workbench/contextmenu_widget.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "widgets/labels.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;
using widgets::testing::Key;

// The headless window with a sidebar (Explorer), a bottom panel (Output) and the
// plugins of testdata/surfaces installed, approved and loaded as start-up loads them.
struct SurfaceWindow : testing::EditorWindow {
  base::TempDir tmp{"zuv-surfaces"};
  // Capturing starts before the constructor body runs, so messages logged while the plugins load
  // are kept; SidebarActionsNeverReplaceABuiltinCommand looks for one of them.
  base::ScopedLogCapture logs;
  std::shared_ptr<plugin::Manager> m;
  widgets::WidgetPtr explorer = std::make_shared<widgets::LabelWidget>();
  widgets::WidgetPtr output = std::make_shared<widgets::LabelWidget>();

  SurfaceWindow() {
    app.Sidebar = std::make_shared<ui::SidebarWidget>();
    app.Sidebar->AddPanel("explorer", "Explorer", explorer);
    app.Sidebar->SetActivePanel("explorer");
    app.ContentSplit = std::make_shared<ui::ContentSplitWidget>();
    app.ContentSplit->ShowBottom = true;
    app.BottomPanel = std::make_shared<ui::BottomPanelWidget>();
    app.BottomPanel->AddPanel("output", "Output", output);
    app.BottomPanel->SetActivePanel("output");
    // Set before any plugin starts, so that loading works in the temporary directory and not in
    // the configuration of whoever runs the tests.
    config::SetConfigDirOverride(tmp.path());
    InstallPluginBridge(app);
    m = testing::StartTestPlugins(app, tmp, "surfaces");
  }
  ~SurfaceWindow() {
    // The plugins shut down while the override is still in force and tmp still exists.
    ShutdownPlugins(app);
    config::SetConfigDirOverride("");
  }
  // The result of FindPlugin is dereferenced unchecked, so the name must be that of a loaded
  // plugin.
  plugin::Plugin& plug(const std::string& name) { return *m->FindPlugin(name); }
  void call(const std::string& name, const char* fn) {
    auto err = plugin::testing::CallGlobal(plug(name), fn);
    // A Lua error is reported without ending the test, so the checks after a failed call still
    // run.
    EXPECT_FALSE(err) << err.message();
  }
  // Gives the value as text: an unset global reads "nil", a boolean "true" or "false", and a
  // counter its digits.
  std::string global(const std::string& name, const char* g) { return plugin::testing::GlobalText(plug(name), g); }
  // The reference points into the group's tab list, so fetch it anew after a tab was opened,
  // closed or switched.
  const ui::editorTab& active() { return group().tabs[group().ActiveTabIndex()]; }
  std::string pressEscape() {
    key(Key(tui::KeyEsc));
    return "";
  }
};

TEST(PluginSurfaces, SidebarPanelShowsFlagsAndFocuses) {
  SurfaceWindow w;
  ASSERT_TRUE(w.app.Sidebar->HasPanel("plugin.side"));
  // The user works in the Explorer: showing only flags the plugin's tab.
  w.app.Root->SetFocus(w.app.Sidebar->ActiveWidget());
  // The result has three outcomes: an error when the plugin has no such panel, false when the
  // panel did not get the focus, and true when it did.
  auto shown = ShowPluginPanel(w.app, "side", "sidebar", false);
  ASSERT_TRUE(shown.ok());
  EXPECT_FALSE(*shown);
  EXPECT_EQ(w.app.Sidebar->ActivePanel, "explorer");
  // Asked with focus it switches and focuses.
  shown = ShowPluginPanel(w.app, "side", "sidebar", true);
  ASSERT_TRUE(shown.ok());
  EXPECT_TRUE(*shown);
  EXPECT_EQ(w.app.Sidebar->ActivePanel, "plugin.side");
  EXPECT_EQ(w.app.Root->Focused, w.app.Sidebar->PanelWidget("plugin.side"));
  // Any area but the sidebar is the bottom panel, where this plugin has none.
  shown = ShowPluginPanel(w.app, "side", "elsewhere", false);
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().message(), "plugin side has no elsewhere panel");
  // The same refusal seen from Lua: the call itself succeeds and the plugin finds the message in
  // its err.
  w.call("side", "show_bottom");
  EXPECT_EQ(w.global("side", "err"), "plugin side has no bottom panel");
}

TEST(PluginSurfaces, AModalDialogKeepsTheFocusFromAPanel) {
  SurfaceWindow w;
  w.app.ShowInfoDialogEx("Info", {}, false);
  auto shown = ShowPluginPanel(w.app, "side", "sidebar", true);
  ASSERT_TRUE(shown.ok());
  // False although the panel is now the active one: the value reports the focus, which the dialog
  // keeps, and not the switch.
  EXPECT_FALSE(*shown);
  EXPECT_EQ(w.app.Sidebar->ActivePanel, "plugin.side");  // activated all the same
}

TEST(PluginSurfaces, DrawersOpenAtTheirDefaultsAndEscapeCloses) {
  SurfaceWindow w;
  w.call("side", "drawer");
  ASSERT_TRUE(w.app.pluginDrawer);
  // The overlay wraps the drawer, so the configuration has to be read from the inner widget.
  auto* drawer = dynamic_cast<widgets::DrawerWidget*>(w.app.pluginDrawer->Inner().get());
  ASSERT_TRUE(drawer);
  EXPECT_EQ(drawer->Config.Width, 40);
  EXPECT_EQ(drawer->Config.MinWidth, 20);
  // Kept to tell the second drawer from this one; the overlay count below then shows that the
  // first was taken off and not just covered.
  auto first = w.app.pluginDrawer;
  // A second drawer replaces the first.
  w.call("side", "bad_drawer");
  EXPECT_NE(w.app.pluginDrawer, first);
  EXPECT_EQ(w.app.Root->Overlays.size(), 1u);
  // The Lua call succeeded, so the failure can only be seen in what the drawer draws. It is
  // rendered to a surface of 100 by 30 cells and every row is searched, which leaves the row of
  // the message open.
  widgets::VirtualSurface s(100, 30);
  w.app.pluginDrawer->SetRect({0, 0, 100, 30});
  w.app.pluginDrawer->Render(s);
  bool shownError = false;
  for (int y = 0; y < 30; y++) shownError |= s.RowText(y).find("Plugin error") != std::string::npos;
  EXPECT_TRUE(shownError);
  w.pressEscape();
  EXPECT_FALSE(w.app.pluginDrawer);
  EXPECT_FALSE(w.app.Root->HasOverlay());
  EXPECT_EQ(w.app.Root->Focused, w.app.EditorGroup);
}

TEST(PluginSurfaces, AnotherPluginCannotReachATab) {
  SurfaceWindow w;
  w.call("side", "tab");
  EXPECT_EQ(w.active().PluginKey, "plugin:side:x");
  // Counted with the plugin's tab open, so the same number later proves that the other plugin
  // neither closed nor added one.
  int tabs = w.group().TabCount();
  // Moves away from the plugin's tab first; otherwise a successful attempt to focus it would
  // change nothing visible.
  w.group().SwitchTab(0);
  w.call("other", "meddle");
  EXPECT_EQ(w.global("other", "focused"), "false");
  EXPECT_EQ(w.group().TabCount(), tabs);
  EXPECT_NE(w.active().PluginKey, "plugin:side:x");
  // An unknown key gives false and opens nothing, while the key of the open tab gives true.
  EXPECT_FALSE(switchToPluginTab(w.app, "side", "plugin:side:never", true));
  EXPECT_TRUE(switchToPluginTab(w.app, "side", "plugin:side:x", true));
  // Removing the plugin's surfaces closes its tab.
  RemovePluginPanels(w.app, "side");
  EXPECT_EQ(w.group().TabCount(), tabs - 1);
  EXPECT_FALSE(w.app.Sidebar->HasPanel("plugin.side"));
}

TEST(PluginSurfaces, DialogsCloseWithOrWithoutTheirPlugin) {
  SurfaceWindow w;
  w.app.Root->SetFocus(w.explorer);
  w.app.Root->SetFocus(w.app.Sidebar->ActiveWidget());
  // The widget focused before the dialog opens, to which closing must return.
  auto before = w.app.Root->Focused;
  w.call("side", "dialog");
  EXPECT_EQ(w.global("side", "opened"), "true");
  // Only one overlay at a time.
  w.call("side", "dialog");
  EXPECT_EQ(w.global("side", "opened"), "false");
  w.call("side", "close_dialog");
  EXPECT_FALSE(w.app.Root->HasOverlay());
  EXPECT_EQ(w.app.Root->Focused, before);
  // The plugin counts the runs of its close function here: 1 after its own close, 2 after Escape,
  // and still 2 once the dialog is removed with the plugin.
  EXPECT_EQ(w.global("side", "closed"), "1");
  // Escape closes it the same way.
  w.call("side", "dialog");
  w.pressEscape();
  EXPECT_FALSE(w.app.Root->HasOverlay());
  EXPECT_EQ(w.global("side", "closed"), "2");
  // Removed with its plugin: no close function, the focus goes to the editor.
  w.call("side", "dialog");
  RemovePluginPanels(w.app, "side");
  EXPECT_FALSE(w.app.Root->HasOverlay());
  EXPECT_EQ(w.global("side", "closed"), "2");
  EXPECT_EQ(w.app.Root->Focused, w.app.EditorGroup);
}

TEST(PluginSurfaces, ContextMenusCarryCheckStates) {
  SurfaceWindow w;
  auto host = plugin::panelHost(w.plug("side"));
  ASSERT_TRUE(host.ShowContextMenu);
  std::string chosen;
  // The last field is optional and gives three states: left out it becomes 0 (no check mark at
  // all), false becomes 1 (unchecked) and true becomes 2 (checked). The four entries therefore
  // give 0, 0, 1, 2.
  host.ShowContextMenu({{"Plain", "a"}, {"", "", true}, {"Off", "b", false, false}, {"On", "c", false, true}}, 3, 4,
                       [&](const std::string& c) { chosen = c; });
  auto menu = std::dynamic_pointer_cast<ui::ContextMenuWidget>(w.app.Root->TopOverlayWidget());
  ASSERT_TRUE(menu);
  std::vector<int> checks;
  for (const auto& r : menu->Items) checks.push_back(r.Checked);
  EXPECT_EQ(checks, (std::vector<int>{0, 0, 1, 2}));
  // Choosing is simulated by calling the handler directly; it must both pass on the entry's id and
  // close the menu.
  menu->OnExec("c");
  EXPECT_EQ(chosen, "c");
  EXPECT_FALSE(w.app.Root->HasOverlay());
}

TEST(PluginSurfaces, SidebarActionsNeverReplaceABuiltinCommand) {
  SurfaceWindow w;
  auto [save, found] = w.reg.Get("file.save");
  ASSERT_TRUE(found);
  // A title of "Save" would mean that the plugin's action had taken over the built-in id.
  EXPECT_NE(save.Title, "Save");
  EXPECT_GE(w.logs.sink().Find("plugin command refused").size(), 1u);
  // The refusal concerns that one id only: the plugin's other action is registered, and it is told
  // which id was run.
  EXPECT_TRUE(w.run("side.mine"));
  EXPECT_EQ(w.global("side", "acted"), "side.mine");
}

TEST(PluginSurfaces, FileHandlersServeBinaryFilesOnly) {
  SurfaceWindow w;
  std::string text = w.tmp.WriteFile("a.txt", "plain text\n");
  // The length is given because the text begins with a NUL, at which the plain constructor would
  // stop with an empty string. Three control bytes and the six letters make 9.
  std::string bin = w.tmp.WriteFile("a.xyz", std::string("\0\1\2binary", 9));
  std::string bad = w.tmp.WriteFile("a.bad", std::string("\0\1\2binary", 9));
  std::string noop = w.tmp.WriteFile("a.noop", std::string("\0\1\2binary", 9));
  ASSERT_FALSE(w.group().OpenFile(text));
  EXPECT_TRUE(w.active().Buf);
  EXPECT_EQ(w.global("fh", "txt_asked"), "nil");

  (void)w.group().OpenFile(bad);
  // A handler that fails leaves no entry behind, and the user is told why in the status line.
  EXPECT_EQ(w.app.fileHandlerTabs.count(bad), 0u);
  EXPECT_EQ(w.app.Status.Notification, "X could not open " + bad + ": nope");
  (void)w.group().OpenFile(noop);
  EXPECT_EQ(w.app.fileHandlerTabs.count(noop), 0u);
  // Here the handler neither reports a failure nor opens anything, which ends up in the log
  // instead.
  EXPECT_GE(w.logs.sink().Find("plugin error").size(), 1u);

  ASSERT_FALSE(w.group().OpenFile(bin));
  // Asserted before the lookup with [], which would insert an empty entry for a missing path and
  // then be dereferenced.
  ASSERT_EQ(w.app.fileHandlerTabs.count(bin), 1u);
  EXPECT_EQ(w.app.fileHandlerTabs[bin]->Name, "fh");
  EXPECT_TRUE(dynamic_cast<plugin::PluginPanelWidget*>(w.active().Content.get()));
  // The handler's tab stays when the plugin's other tabs close.
  closePluginDrawerAndTabs(w.app, "fh");
  EXPECT_EQ(w.app.fileHandlerTabs.count(bin), 1u);

  // Disabled: the next sync gives the tab to the other handler of .xyz files.
  w.plug("fh").Enabled = false;
  SyncFileHandlerTabs(w.app);
  EXPECT_EQ(w.global("fh", "closes"), "1");
  ASSERT_EQ(w.app.fileHandlerTabs.count(bin), 1u);
  EXPECT_EQ(w.app.fileHandlerTabs[bin]->Name, "fh2");
  SyncFileHandlerTabs(w.app);
  // A second sync with nothing changed must leave the tab alone, so the close count stays at 1.
  EXPECT_EQ(w.global("fh", "closes"), "1");
}

}  // namespace
}  // namespace zuv::app
