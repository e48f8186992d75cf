/*
 * Checks how an editor group opens, replaces and configures the diff views it holds in tabs. Each
 * test starts from a fresh group and opens diffs built from one small change, then reads the tab
 * list and the views back. Settings are followed along two paths: pushed from the group into views
 * already open, and stored in the group for views opened later. Tab indexes depend on the order of
 * opening and on whether the untitled placeholder is still there, so moving an opening call shifts
 * the numbers checked below.
 */
#include <gtest/gtest.h>

#include "ui/diffview/diff_editor.h"
#include "ui/group/testing_group_test.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;

// Builds a diff in which only the second line differs ("b" becomes "B"), by generating it from two
// line lists and parsing the result. The name given here is separate from the paths the tests pass
// when they open a tab.
diff::FileDiff OneChange() {
  buffer::LineList a{"a", "b", "c"}, b{"a", "B", "c"};
  return diff::Parse(diff::Generate(a, b, "f.txt"));
}

// A view that offers the mode contracts without scrollbar marks, as the commit view
// does.
class ModeOnly : public BaseWidget, public DiffModeSurface, public diffSignsSurface {
 public:
  void ApplyDefaultMode(DiffMode m) override { mode = m; }
  void ApplyDefaultWrapMode(DiffWrapMode) override {}
  DiffMode Mode() override { return mode; }
  void SetDiffCollapsedEmphasis(bool) override {}
  void SetDiffHighContrast(bool) override {}
  void SetMode(DiffMode m) override { mode = m; }
  void SetWrapMode(DiffWrapMode) override {}
  // Stays Off whatever the wrap setters receive, because they drop their argument.
  DiffWrapMode WrapMode() override { return DiffWrapMode::Off; }
  void SetDiffColorGutterNumbers(bool) override {}
  void SetDiffGutterHighlight(bool) override {}
  // Recorded so that a test can see the setting arrive.
  void SetDiffSigns(bool on) override { signs = on; }
  void SetDiffSignsColor(bool) override {}
  void setGutterStyle(const std::string&) override {}
  DiffMode mode = DiffMode::Split;
  bool signs = false;
};

TEST(GroupDiffTabs, OpeningAKeyAgainReplacesTheViewInPlace) {
  auto g = NewGroup();
  AddTab(*g, "/w/a.txt");
  g->OpenDiffTab("/w/f.txt (diff)", "", "/w/f.txt", OneChange(), nullptr, nullptr, false);
  auto first = g->ActiveDiffWidget();
  ASSERT_TRUE(first);
  AddTab(*g, "/w/b.txt");
  // The tabs stand as a.txt, the diff, b.txt, so index 1 is the diff.
  g->SwitchTab(1);
  g->TogglePinTab();  // the diff tab moves first and is pinned
  const std::string id = g->tabs[0].ID;
  ASSERT_EQ(g->tabs[0].FilePath, "/w/f.txt (diff)");
  // Leaves the diff tab, so opening its key again must also bring the active index from 2 back to
  // 0.
  g->SwitchTab(2);

  g->OpenDiffTab("/w/f.txt (diff)", "Title", "/w/f.txt", OneChange(), nullptr, nullptr, false);
  EXPECT_EQ(g->TabCount(), 3);
  EXPECT_EQ(g->active, 0);
  EXPECT_EQ(g->tabs[0].ID, id);
  EXPECT_EQ(g->pinnedCount, 1);
  EXPECT_FALSE(g->tabs[0].Preview);
  EXPECT_EQ(g->tabs[0].Title, "Title");
  auto second = g->ActiveDiffWidget();
  // The tab keeps its ID, place and pin while the widget inside it is a new one. The pointer held
  // in first keeps the old widget alive long enough to read its closed flag.
  EXPECT_NE(second, first);
  EXPECT_TRUE(first->closed);
  EXPECT_FALSE(second->closed);
  EXPECT_EQ(g->DiffWidgetByTab("/w/f.txt (diff)"), second);
  EXPECT_EQ(g->DiffWidgetByTab("/w/a.txt"), nullptr);
}

TEST(GroupDiffTabs, ADiffTabNeverReplacesThePlaceholderOrAPreview) {
  auto g = NewGroup();
  g->OpenDiff("/w/f.txt", OneChange());
  // The placeholder keeps index 0 and the diff is added after it, under the file's path with "
  // (diff)" appended.
  EXPECT_EQ(testing::Paths(*g), (std::vector<std::string>{"untitled", "/w/f.txt (diff)"}));
  EXPECT_FALSE(g->tabs[1].Preview);
  EXPECT_EQ(g->tabs[1].IconPath, "/w/f.txt");
  // The strip names it by its key with the " (diff)" view suffix.
  g->syncTabs();
  const auto sources = g->DiffTabSources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].TabName, "/w/f.txt (diff)");
  EXPECT_EQ(sources[0].IconPath, "/w/f.txt");
  EXPECT_EQ(sources[0].Lines, g->ActiveDiffWidget()->CombinedLines());
}

TEST(GroupDiffTabs, DefaultsReachNewViewsButNotAUsersChoice) {
  auto g = NewGroup();
  g->OpenDiffTab("k1", "", "/w/f.txt", OneChange(), nullptr, nullptr, false);
  auto chosen = g->ActiveDiffWidget();
  // An explicit SetMode counts as a choice for this view, so the Unified default set below must
  // not override it. Its wrap mode was not chosen and still follows the default.
  chosen->SetMode(DiffMode::Split);
  // Only gives the variable its type; the view of k2 takes its place below.
  auto untouched = chosen;
  g->OpenDiffTab("k2", "", "/w/f.txt", OneChange(), nullptr, nullptr, false);
  untouched = g->ActiveDiffWidget();

  // The last argument reaches the views as DiffWrapMode::On.
  g->SetDiffDefaults(DiffMode::Unified, DiffContextMode::Compact, true);
  EXPECT_EQ(chosen->Mode(), DiffMode::Split);
  EXPECT_EQ(chosen->WrapMode(), DiffWrapMode::On);
  EXPECT_EQ(untouched->Mode(), DiffMode::Unified);

  // This view did not exist when the defaults were set, so its values can only come from what the
  // group stored.
  g->OpenDiffTab("k3", "", "/w/f.txt", OneChange(), nullptr, nullptr, false);
  auto fresh = g->ActiveDiffWidget();
  EXPECT_EQ(fresh->Mode(), DiffMode::Unified);
  EXPECT_EQ(fresh->WrapMode(), DiffWrapMode::On);
  EXPECT_EQ(fresh->ContextMode(), DiffContextMode::Compact);
}

TEST(GroupDiffTabs, SettingsReachTheViewsThatOfferThem) {
  auto g = NewGroup();
  g->OpenDiffTab("k1", "", "/w/f.txt", OneChange(), nullptr, nullptr, false);
  auto view = g->ActiveDiffWidget();
  auto other = std::make_shared<ModeOnly>();
  g->OpenPluginTab("commit", "Commit", other);
  auto& text = AddTab(*g, "/w/a.txt");
  auto inlineView = std::make_shared<ModeOnly>();
  text.Diff = inlineView;

  // The three are the diff tab's view, the plugin tab's content and the inline diff hung on the
  // text tab.
  EXPECT_EQ(g->diffSurfaces().size(), 3u);
  g->SetDiffScrollMarks(true, true);
  EXPECT_TRUE(view->scrollMarks);
  EXPECT_TRUE(view->legacyGlyphs);
  EXPECT_TRUE(g->DiffScrollbarGitMarks);
  g->SetDiffSigns(true);
  EXPECT_TRUE(view->signs);
  EXPECT_TRUE(other->signs);
  EXPECT_TRUE(inlineView->signs);
  g->SetDiffHighContrast(true);
  EXPECT_TRUE(view->highContrast);
  g->SetChevrons(U'>', U'v');
  // The view's gap takes the collapsed chevron, the first argument, while the pane takes both.
  EXPECT_EQ(view->gapChevron, U'>');
  EXPECT_EQ(g->Editor->FoldChevronCollapsed, U'>');
  EXPECT_EQ(g->Editor->FoldChevronExpanded, U'v');
  g->SetIndentGuides(true);
  EXPECT_TRUE(g->Editor->IndentGuides);
  // The active text tab's inline diff answers for the mode contract.
  EXPECT_EQ(g->ActiveDiffModeSurface().get(), inlineView.get());
  // ModeOnly does not offer the context contract, and an inline view is not the tab's own diff
  // widget, so both lookups give null.
  EXPECT_EQ(g->ActiveDiffContextSurface(), nullptr);
  EXPECT_EQ(g->ActiveDiffWidget(), nullptr);
  g->SwitchTab(1);  // after the untitled placeholder
  EXPECT_EQ(g->ActiveDiffContextSurface().get(), view.get());

  // Views opened later get the stored values.
  g->OpenDiffTab("k2", "", "/w/f.txt", OneChange(), nullptr, nullptr, false);
  auto later = g->ActiveDiffWidget();
  EXPECT_TRUE(later->scrollMarks);
  EXPECT_TRUE(later->signs);
  EXPECT_TRUE(later->highContrast);
  EXPECT_EQ(later->gapChevron, U'>');
}

TEST(GroupDiffTabs, StagedAndDiffSuffixes) {
  auto g = NewGroup();
  g->OpenDiffTab("src/f.txt (staged)", "", "src/f.txt", OneChange(), nullptr, nullptr, false);
  g->OpenDiffTab("src/f.txt (diff)", "", "src/f.txt", OneChange(), nullptr, nullptr, false);
  g->OpenDiffTab("other", "", "src/f.txt", OneChange(), nullptr, nullptr, false);
  g->OpenDiffTab("src/g.txt (diff)", "Named", "src/g.txt", OneChange(), nullptr, nullptr, false);
  std::vector<std::string> suffixes;
  for (const auto& t : g->TabBar->Tabs()) suffixes.push_back(t.ViewSuffix);
  // The first entry is the placeholder. "other" has no known ending, and the last tab has an
  // explicit title, so neither gets a suffix although the last key ends in " (diff)".
  EXPECT_EQ(suffixes, (std::vector<std::string>{"", " (staged)", " (diff)", "", ""}));
}

}  // namespace
}  // namespace zuv::ui
