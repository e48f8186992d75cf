// The explorer as the built window holds it: the sidebar's panel, the workspace and
// settings hooks that drive it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "app/shell/build.h"
#include "app/shell/testing_shell_test.h"
#include "ui/panels/explorer.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

std::vector<std::string> ids(const ui::NavigationPanel& p) {
  std::vector<std::string> out;
  for (const auto& n : p.Tree->FlatList()) out.push_back(n->ID);
  return out;
}

TEST(BuiltExplorer, SidebarPanelAndHooksDriveIt) {
  testing::Sandbox sb;
  sb.Write("proj/a.txt", "");
  sb.Write("proj/.hidden", "");
  std::filesystem::create_directories(sb.Work("other"));
  testing::Window w({"proj"});
  App& a = *w.app;
  ASSERT_TRUE(a.Explorer);
  auto adapter = std::dynamic_pointer_cast<ui::WidgetAdapter>(a.Sidebar->PanelWidget("explorer"));
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter, a.Explorer->Adapter);
  EXPECT_EQ(adapter->Inner(), a.Explorer->Search);
  EXPECT_EQ(a.Explorer->Search->Tree, a.Explorer->Tree);
  const std::string proj = sb.Work("proj");
  EXPECT_EQ(ids(*a.Explorer), (std::vector<std::string>{proj, proj + "/.hidden", proj + "/a.txt"}));

  // A second folder: both roots, the open one stays open.
  a.Workspace.AddFolder(sb.Work("other"));
  a.refreshWorkspaceWidgets();
  EXPECT_EQ(a.Explorer->Roots, (std::vector<std::string>{proj, sb.Work("other")}));
  EXPECT_EQ(ids(*a.Explorer).size(), 4u);

  a.hooks.ExplorerHighlight(proj + "/a.txt");
  EXPECT_EQ(a.Explorer->Tree->Config.ActiveID, proj + "/a.txt");
  a.applyExplorerGitStatus({{proj + "/a.txt", term::StyleDanger}});
  EXPECT_EQ(a.Explorer->Tree->FlatList()[2]->LabelStyle, term::StyleDanger);

  // Settings reload the tree only when its flags or the icon mode changed.
  sb.Write("proj/b.txt", "");
  config::Settings s = a.Settings;
  s.Explorer = a.Explorer->Settings;
  s.Appearance.Icons = a.Explorer->Icons;
  a.ApplySettings(s);
  EXPECT_EQ(ids(*a.Explorer).size(), 4u);
  s.Explorer.ShowHidden = false;
  a.ApplySettings(s);
  EXPECT_EQ(ids(*a.Explorer), (std::vector<std::string>{proj, proj + "/a.txt", proj + "/b.txt", sb.Work("other")}));
}

TEST(BuiltExplorer, WithoutFoldersItShowsTheEmptyState) {
  testing::Sandbox sb;
  // Started in the home folder with the welcome page asked for there: no folder opens.
  std::filesystem::current_path(sb.dir.Join("home"));
  config::AppConfig cfg;
  cfg.Settings.Welcome.ShowOnHome = true;
  testing::Window w({}, cfg);
  ASSERT_TRUE(w.app->Explorer);
  EXPECT_TRUE(w.app->Explorer->Roots.empty());
  EXPECT_EQ(w.app->Explorer->Tree->ItemCount(), 3);
  EXPECT_EQ(w.app->workspaceHooks.ExplorerRootCount(), 0u);
}

TEST(BuiltExplorer, TheFilterTakesANewPauseAndReappliesItsText) {
  testing::Sandbox sb;
  sb.Write("proj/a.txt", "");
  testing::Window w({"proj"});
  w.Init();
  App& a = *w.app;
  auto first = a.Explorer->Search->Debounce;
  ASSERT_TRUE(first);
  config::Settings s = a.Settings;
  a.ApplySettings(s);
  EXPECT_EQ(a.Explorer->Search->Debounce, first);  // unchanged pause: the same task
  a.Explorer->Search->ShowSearch();
  a.Explorer->Search->Input->SetText("a.t");
  ASSERT_TRUE(first->Pending());
  s.Search.Debounce = 5000;
  a.ApplySettings(s);
  auto second = a.Explorer->Search->Debounce;
  ASSERT_NE(second, first);
  EXPECT_FALSE(first->Pending());  // released
  EXPECT_TRUE(second->Pending());  // the field's text waits for the new pause
}

TEST(BuiltExplorer, TheFirstFrameShowsTheFolderLoadingAndAWorkerFillsIt) {
  testing::Sandbox sb;
  sb.Write("proj/a.txt", "");
  sb.Write("proj/b.txt", "");
  testing::Window w({"proj"}, {}, 80, 25, nullptr, BuildOptions{.listFoldersLater = true});
  App& a = *w.app;
  const std::string proj = sb.Work("proj");
  EXPECT_EQ(ids(*a.Explorer), (std::vector<std::string>{proj, "loading:" + proj}));
  w.Init();
  // The listing waits until the first frame has been checked.
  std::vector<std::function<void()>> held;
  a.tasks.run = [&](std::function<void()> job) { held.push_back(std::move(job)); };
  listExplorerInBackground(a);
  ASSERT_EQ(held.size(), 1u);
  std::thread worker;
  testing::LoopSteps(w)
      .Do([&] {
        EXPECT_NE(w.Screen().find("Loading…"), std::string::npos) << w.Screen();
        worker = std::thread(held[0]);
      })
      .Until([&] { return ids(*a.Explorer).size() == 3; })
      .Run();
  worker.join();
  EXPECT_EQ(ids(*a.Explorer), (std::vector<std::string>{proj, proj + "/a.txt", proj + "/b.txt"}));
  EXPECT_NE(w.Screen().find("b.txt"), std::string::npos);
  EXPECT_EQ(w.Screen().find("Loading…"), std::string::npos);
}

}  // namespace
}  // namespace zuv::app
