/*
 * Runs the Search panel inside a real test window. The first test follows settings into the panel,
 * then reads and changes the panel through the hooks that buildSearchPanel installed. The second
 * posts search batches to the window's loop and checks what the panel kept once the queue has run.
 */
#include <gtest/gtest.h>

#include "app/shell/testing_shell_test.h"
#include "ui/panels/search_widget.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {
namespace {

TEST(SearchPanel, BuiltFromTheSettingsAndFollowingThem) {
  testing::Sandbox sb;
  config::AppConfig cfg;
  cfg.Settings.Search.Debounce = 120;
  testing::Window w({"."}, cfg);
  w.Init();
  App& a = *w.app;
  ASSERT_TRUE(a.Search);
  EXPECT_EQ(a.Sidebar->PanelWidget("search"), a.Search);
  EXPECT_EQ(a.Search->Debounce.DelayMs, 120);
  EXPECT_EQ(a.Search->WorkDirs, a.Workspace.Paths());

  config::Settings s = a.Settings;
  s.Search.Debounce = 90;
  s.Appearance.Icons = "nerd-font";
  a.ApplySettings(s);
  EXPECT_EQ(a.Search->Debounce.DelayMs, 90);
  EXPECT_EQ(a.Search->Icons, "nerd-font");
  EXPECT_NE(a.Search->ChevronExpanded, 0u);

  a.Search->Input->SetText("needle");
  a.Search->Options.UseRegex = true;
  const SearchPanelQuery q = a.searchPanelQuery();
  EXPECT_EQ(q.Query, "needle");
  EXPECT_TRUE(q.UseRegex);
  EXPECT_FALSE(q.CaseSensitive);

  ASSERT_TRUE(a.viewHooks.SetReplaceMode);
  a.viewHooks.SetReplaceMode(true);
  EXPECT_TRUE(a.viewHooks.searchReplaceMode());

  a.workspaceHooks.SetSearchDirs({"/elsewhere"});
  EXPECT_EQ(a.Search->WorkDirs, std::vector<std::string>{"/elsewhere"});
}

// A batch travels through the loop's record table to the panel; an old one is dropped.
TEST(SearchPanel, BatchesReachThePanelThroughTheLoop) {
  testing::Sandbox sb;
  testing::Window w({"."});
  w.Init();
  App& a = *w.app;
  a.Search->Input->SetText("x");
  a.Search->cancelSearch();
  // Read after the cancel, so it is the generation the panel holds when the batches arrive; `gen -
  // 1` then stands for an earlier search.
  const uint64_t gen = a.Search->searchGen;
  ui::SearchFileGroup g{"/w/a", "/w/a", "a", {{"/w/a", 1, 0, 1, "x"}}};
  // Carries two groups where the current batch has one, so applying it by mistake would show in
  // the counts.
  w.Post(tui::InterruptEvent{std::any(ui::SearchBatch{gen - 1, {g, g}, true, "", {}})});
  w.Post(tui::InterruptEvent{std::any(ui::SearchBatch{gen, {g}, true, "", {}})});
  w.RunQueued();
  EXPECT_EQ(a.Search->Groups.size(), 1u);
  // One group with one match makes two rows: the file and its match.
  EXPECT_EQ(a.Search->FlatList.size(), 2u);
}

}  // namespace
}  // namespace zuv::app
