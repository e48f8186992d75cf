// The diff view's find bar, driven through a stand-in bar that searches on every query
// change as the real one does.
#include <gtest/gtest.h>

#include "app/shell/find_bar.h"
#include "app/shell/testing_shell_test.h"
#include "ui/diffview/testing_diff_test.h"
#include "ui/group/editor_group.h"
#include "widgets/input.h"
#include "widgets/testutil_test.h"

namespace zuv::app {
namespace {

using testing::Sandbox;
using testing::Window;

// Does the bar's searching without drawing anything. A changed query goes through search(), which
// may navigate, while Refresh() searches again without navigating, so a recompute of the view does
// not scroll it.
class FakeBar : public FindBar {
 public:
  FakeBar() {
    widgets::InputConfig c;
    // The new text may match elsewhere, so the current match starts again at the first. The
    // captured this stays valid because the bar owns the input.
    c.OnChange = [this](const std::string&) {
      current = 0;
      search();
    };
    in = widgets::NewInputWidget(c);
  }
  void SetBorders(const term::BorderSet& b) override { borders = b; }
  widgets::InputWidget& Input() override { return *in; }
  const ui::HitList& Matches() const override { return matches; }
  int64_t CurrentMatch() const override { return current; }
  std::string Query() override { return in->Text(); }
  // Keeps the current match where it can, and leaves the old matches alone when the query is
  // empty.
  void Refresh() override {
    if (!OnSearch || in->Text().empty()) return;
    matches = OnSearch(in->Text(), opts);
    // Clamps into the new list: with current 7 and 5 matches it becomes 4. With no matches the
    // upper bound is -1, and the outer max brings it back to 0.
    current = std::max<int64_t>(std::min<int64_t>(current, static_cast<int64_t>(matches.size()) - 1), 0);
  }
  widgets::WidgetPtr Widget() override { return leaf; }

  // Unlike Refresh(), this also passes an empty query on to OnSearch, and a current match past the
  // end goes back to 0, not to the last one.
  void search() {
    if (!OnSearch) return;
    matches = OnSearch(in->Text(), opts);
    if (matches.empty()) return;
    if (current >= static_cast<int64_t>(matches.size())) current = 0;
    if (!OnNavigate) return;
    navigated++;
    OnNavigate(matches[static_cast<size_t>(current)]);
  }

  // Counts only searches that found something while OnNavigate was set, so it stays 0 while the
  // hook is taken away.
  int navigated = 0;
  std::shared_ptr<widgets::InputWidget> in;
  // The overlay stack holds this leaf, not the bar, so being shown does not keep the bar alive.
  std::shared_ptr<widgets::testing::Leaf> leaf = std::make_shared<widgets::testing::Leaf>();
  ui::HitList matches;
  int64_t current = 0;
  ui::SearchOptions opts;
  term::BorderSet borders{};
};

struct DiffFind {
  // Declared before the window so that it is destroyed after it.
  Sandbox sb;
  Window w{{"--welcome"}, {}, 120, 30};
  std::shared_ptr<FakeBar> bar;
  std::shared_ptr<ui::DiffEditorWidget> view;
  int navigations = 0;

  DiffFind() {
    w.Init();
    const ui::testing::Sides d = ui::testing::ThreeHunks();
    w.app->EditorGroup->OpenDiffTab("/w/f.txt (diff)", "", "/w/f.txt", d.fd, d.oldLines, d.newLines, false);
    w.RunQueued();
    view = w.app->EditorGroup->ActiveDiffWidget();
    // Replaces the factory once Init is done, and keeps a handle to each bar it makes so that a
    // test can reach the one showDiffFindBar wired up.
    w.app->newFindBarWidget = [this] {
      bar = std::make_shared<FakeBar>();
      return bar;
    };
  }
  ui::EditorPaneWidget& rightPane() {
    // The panes have to exist before right is dereferenced.
    view->ensurePanes();
    return *view->right;
  }
  // The right pane's row showing text, or -1.
  int64_t rightRow(std::string_view text) {
    auto& p = rightPane();
    for (int64_t i = 0; i < p.Buf->LineCount(); ++i)
      if (p.Buf->Lines()[static_cast<size_t>(i)].view() == text) return i;
    return -1;
  }
  // Counts navigations on top of the application's own.
  void countNavigations() {
    // The old hook is copied first, since the wrapper would otherwise call itself. Call this after
    // showDiffFindBar, which creates the bar and sets the hook last.
    auto inner = bar->OnNavigate;
    bar->OnNavigate = [this, inner](const ui::FindMatch& m) {
      navigations++;
      inner(m);
    };
  }
};

TEST(DiffFindBar, SearchesBothSidesAndMarksTheCurrentMatch) {
  DiffFind f;
  ASSERT_TRUE(f.view);
  auto focused = f.w.app->Root->Focused;
  f.w.app->showDiffFindBar(f.view);
  ASSERT_TRUE(f.bar);
  // Pushed without taking the focus, with the application's borders.
  ASSERT_EQ(f.w.app->Root->TopOverlayWidget(), f.bar->leaf);
  EXPECT_EQ(f.w.app->Root->Focused, focused);
  EXPECT_EQ(f.bar->borders, f.w.app->Borders);

  f.countNavigations();
  f.bar->in->SetText("line 2");  // "line 2", "line 20".."line 29" on both sides
  const size_t n = f.bar->matches.size();
  EXPECT_GT(n, 0u);
  // The bar's list covers both sides, so its size is the sum of the two lists kept by the view.
  EXPECT_EQ(f.view->SearchMatchesLeft.size() + f.view->SearchMatchesRight.size(), n);
  EXPECT_EQ(f.navigations, 1);

  f.bar->in->SetText("changed");  // only the new side has it
  EXPECT_EQ(f.view->SearchMatchesLeft.size(), 0u);
  EXPECT_EQ(f.bar->matches.size(), f.view->SearchMatchesRight.size());
  EXPECT_FALSE(f.bar->matches.empty());
}

TEST(DiffFindBar, BadPatternWarnsAndFindsNothing) {
  DiffFind f;
  f.w.app->showDiffFindBar(f.view);
  // Set before the text, because a search reads the options only when the query changes or on
  // Refresh().
  f.bar->opts.UseRegex = true;
  // The open group does not compile, so the search stops at the left side, reports the pattern and
  // returns no hits.
  f.bar->in->SetText("line (");
  EXPECT_TRUE(f.bar->matches.empty());
  EXPECT_EQ(f.w.app->Status.Notification.rfind("Invalid regex: ", 0), 0u) << f.w.app->Status.Notification;
  EXPECT_EQ(f.w.app->Status.NotifyLevel, view::NotifyWarning);
  f.bar->in->SetText("line (2)");
  EXPECT_FALSE(f.bar->matches.empty());
  EXPECT_EQ(f.w.app->Status.Notification, "") << "the warning goes with the bad pattern";
}

TEST(DiffFindBar, RecomputeRefreshesUntilDismissed) {
  DiffFind f;
  f.w.app->showDiffFindBar(f.view);
  f.bar->in->SetText("changed");
  ASSERT_TRUE(f.view->OnRecompute);
  // Emptied by hand, so that hits found afterwards can only come from the recompute hook.
  f.bar->matches.clear();
  f.view->OnRecompute();
  EXPECT_FALSE(f.bar->matches.empty()) << "the view's recompute searches again";

  const size_t overlays = f.w.app->Root->Overlays.size();
  // The bar has two owners here, the test's handle and the view's recompute hook. Dismissing
  // clears the hook, so dropping the handle must destroy the bar.
  std::weak_ptr<FakeBar> gone = f.bar;
  f.bar->OnDismiss();
  EXPECT_EQ(f.w.app->Root->Overlays.size(), overlays - 1);
  EXPECT_FALSE(f.view->OnRecompute);
  EXPECT_TRUE(f.view->SearchMatchesRight.empty());
  f.bar.reset();
  EXPECT_TRUE(gone.expired()) << "nothing keeps a dismissed bar";
}

TEST(DiffFindBar, PrefillSearchesWithoutScrolling) {
  DiffFind f;
  auto& p = f.rightPane();
  const int64_t row = f.rightRow("line 35 changed");
  ASSERT_GE(row, 0);
  p.Selection->Start(row, 8);
  p.Cursor->Line = row;
  p.Cursor->Col = 15;
  ASSERT_EQ(f.w.app->selectedSearchText(), "changed");

  // The stand-in navigates on every search it can; the prefill must not move the view.
  f.w.app->showDiffFindBar(f.view);
  EXPECT_EQ(f.bar->in->Text(), "changed");
  EXPECT_FALSE(f.bar->matches.empty());
  EXPECT_EQ(f.bar->navigated, 0);
  ASSERT_TRUE(f.bar->OnNavigate) << "navigation is back after the prefill";
}

TEST(DiffFindBar, MultiLineSelectionIsNoQuery) {
  DiffFind f;
  auto& p = f.rightPane();
  const int64_t row = f.rightRow("line 35 changed");
  // At least 1, since the selection starts on the row above.
  ASSERT_GE(row, 1);
  p.Selection->Start(row - 1, 0);  // "line 34" into "line 35 changed"
  p.Cursor->Line = row;
  p.Cursor->Col = 4;
  EXPECT_EQ(f.w.app->selectedSearchText(), "");
  widgets::InputConfig c;
  auto in = widgets::NewInputWidget(c);
  // With no query to offer, prefilling must leave existing text alone, not clear it.
  in->SetText("keep");
  f.w.app->prefillSearchInput(*in);
  EXPECT_EQ(in->Text(), "keep");
}

TEST(DiffFindBar, NoFindBarInTheWindowOpensNothing) {
  DiffFind f;
  f.w.app->newFindBarWidget = nullptr;
  const size_t overlays = f.w.app->Root->Overlays.size();
  f.w.app->showDiffFindBar(f.view);
  EXPECT_EQ(f.w.app->Root->Overlays.size(), overlays);
  // The missing factory is noticed before the view's hook is set.
  EXPECT_FALSE(f.view->OnRecompute);
}

}  // namespace
}  // namespace zuv::app
