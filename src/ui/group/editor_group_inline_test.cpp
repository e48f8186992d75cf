/*
 * Covers the inline diff of a text tab from enabling to disabling, and the line marks kept per
 * tab. The tabs share one editor pane, so the checks compare what a tab stores with what the pane
 * shows while that tab or another one is active. Switching tabs or calling syncTabs is what ties
 * the pane and the view to the active tab.
 */
#include <gtest/gtest.h>

#include "core/clipboard/clipboard.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/testing_group_test.h"

namespace zuv::ui {
namespace {

// The list is filled first and becomes const on return, as EnableInlineDiff takes a shared base
// that it cannot change.
std::shared_ptr<const buffer::LineList> lines(std::initializer_list<const char*> l) {
  auto out = std::make_shared<buffer::LineList>();
  for (const char* s : l) out->push_back(s);
  return out;
}

TEST(GroupInlineDiff, EnablingBindsThePaneAndReplacesAnEarlierView) {
  auto g = testing::NewGroup();
  g->SetRect({0, 0, 80, 20});
  auto& t = testing::AddTab(*g, "a.txt", "one\ntwo changed\nthree");
  t.Preview = true;
  ASSERT_TRUE(g->EnableInlineDiff("a.txt", lines({"one", "two", "three"})));
  EXPECT_FALSE(g->tabs[0].Preview);
  auto first = g->activeInlineDiff();
  ASSERT_TRUE(first);
  EXPECT_TRUE(g->editorInDiff);
  EXPECT_EQ(first->live, g->Editor);
  EXPECT_EQ(g->Editor->DiffOverlay->kind(1), diff::LineKind::Added);
  EXPECT_EQ(g->keyEditor(), g->Editor.get());
  EXPECT_EQ(g->TabBar->Tabs()[0].Name, "a.txt (diff)");

  ASSERT_TRUE(g->EnableInlineDiff("a.txt", lines({"one", "two", "three"})));
  // The test still holds the first view, so it can see that the view was closed and not merely
  // released.
  EXPECT_TRUE(first->closed);
  EXPECT_NE(g->activeInlineDiff(), first);

  // The base side leads: keys go to the read-only base pane and pastes are refused.
  auto v = g->activeInlineDiff();
  v->SetMode(DiffMode::Split);
  v->focusLeft = true;
  EXPECT_EQ(g->keyEditor(), v->left.get());
  EXPECT_EQ(g->editableKeyEditor(), nullptr);
  g->PasteText("pasted");
  EXPECT_EQ(g->Editor->Buf->Lines()[0].view(), "one");
  // Copying takes the base selection.
  clipboard::DisableSystem();
  v->left->Cursor->Line = 1;
  v->left->Selection->Start(1, 0);
  v->left->Cursor->Col = 3;
  g->Copy();
  EXPECT_EQ(clipboard::Get(), "two");
  EXPECT_FALSE(v->left->Selection->Active);
}

TEST(GroupInlineDiff, DisablingRestoresFoldsAtOnceEvenForLargeFiles) {
  auto g = testing::NewGroup();
  std::string text;
  // Ten lines more than kDeferredFoldLines. Each "top" is followed by an indented line, so there
  // are ranges to find.
  for (int64_t i = 0; i < kDeferredFoldLines + 10; ++i) text += i % 2 ? "  in\n" : "top\n";
  auto& t = testing::AddTab(*g, "big.txt", text);
  ASSERT_TRUE(t.Folds);
  auto base = std::make_shared<buffer::LineList>(t.Buf->Lines());
  ASSERT_TRUE(g->EnableInlineDiff("big.txt", base));
  EXPECT_FALSE(g->Editor->Folds);  // no folding inside the diff
  // Emptied on purpose: no frame is drawn before the check, so ranges found there were computed by
  // DisableInlineDiff itself.
  t.Folds->SetRanges({});
  g->DisableInlineDiff("big.txt");
  EXPECT_FALSE(g->tabs[0].Diff);
  EXPECT_FALSE(t.Folds->Ranges().empty());
  EXPECT_FALSE(g->editorInDiff);
  EXPECT_EQ(g->Editor->Folds, t.Folds);
}

TEST(GroupInlineDiff, OnlyTextTabsAreTargets) {
  auto g = testing::NewGroup();
  auto old = lines({"a"}), now = lines({"b"});
  g->OpenDiffTab("a.txt", "", "a.txt", diff::Parse(diff::Generate(*old, *now, "a.txt")), old, now, false);
  EXPECT_FALSE(g->EnableInlineDiff("a.txt", old));
  // A comparison finishing after the diff was turned off changes nothing.
  auto& t = testing::AddTab(*g, "b.txt", "b");
  g->SetInlineDiff("b.txt", old, diff::FullDiffLines(*old, t.Buf->Lines()), t.Buf->Version(), nullptr);
  EXPECT_FALSE(g->tabs.back().Diff);
  g->DisableInlineDiff("b.txt");
  EXPECT_FALSE(g->tabs.back().Diff);
}

TEST(GroupInlineDiff, SwitchingTabsNeverLeavesTheViewOnAnotherDocument) {
  auto g = testing::NewGroup();
  g->SetRect({0, 0, 80, 20});
  testing::AddTab(*g, "a.txt", "one\ntwo");
  ASSERT_TRUE(g->EnableInlineDiff("a.txt", lines({"one"})));
  auto v = g->activeInlineDiff();
  testing::AddTab(*g, "b.txt", "other");
  // Adding b.txt made it active, so the pane has left the view although the tab of a.txt still
  // owns it.
  EXPECT_FALSE(v->bound());
  widgets::VirtualSurface s(80, 20);
  v->Render(s);  // drawing while another document is shown is harmless
  EXPECT_EQ(g->Editor->Buf->Lines()[0].view(), "other");
  // The tab is taken out of the list directly, so active is set by hand and syncTabs has to bind
  // the view again.
  g->tabs.erase(g->tabs.begin() + 1);
  g->active = 0;
  g->syncTabs();
  EXPECT_TRUE(v->bound());
  EXPECT_EQ(g->Editor->DiffOverlay->kind(1), diff::LineKind::Added);
}

// Marks reach the pane only through the active tab; switching tabs brings each tab's own.
TEST(GroupInlineDiff, LineChangesFollowTheirTab) {
  using K = diff::LineChangeKind;
  auto g = testing::NewGroup();
  testing::AddTab(*g, "a.txt", "a\nb");
  testing::AddTab(*g, "b.txt", "c\nd");
  g->SetLineChanges("a.txt", {K{1}, K{0}});
  EXPECT_EQ(g->tabs[0].LineChanges, (std::vector<K>{K{1}, K{0}}));
  EXPECT_TRUE(g->Editor->LineChanges.empty()) << "b.txt is active";
  g->SetLineChanges("b.txt", {K{0}, K{2}});
  EXPECT_EQ(g->Editor->LineChanges, (std::vector<K>{K{0}, K{2}}));
  g->SetLineChanges("missing.txt", {K{3}});
  // The marks of a.txt were stored while it was inactive and reach the pane only now.
  g->PrevTab();
  EXPECT_EQ(g->Editor->LineChanges, (std::vector<K>{K{1}, K{0}}));
  const uint64_t gen = g->Editor->lineChangesGen;
  for (int i = 0; i < 3; ++i) g->syncTabs();
  EXPECT_EQ(g->Editor->lineChangesGen, gen) << "every frame syncs the tabs; unchanged marks stay as they are";

  EXPECT_FALSE(g->IsInlineDiffPath("a.txt"));
  EXPECT_FALSE(g->IsInlineDiffActive());
  // The diff belongs to b.txt while a.txt is active: the query by path sees it at once, the one
  // for the active tab only after NextTab.
  ASSERT_TRUE(g->EnableInlineDiff("b.txt", lines({"c"})));
  EXPECT_TRUE(g->IsInlineDiffPath("b.txt"));
  EXPECT_FALSE(g->IsInlineDiffActive()) << "a.txt is active";
  g->NextTab();
  EXPECT_TRUE(g->IsInlineDiffActive());
  g->DisableInlineDiff("b.txt");
  EXPECT_FALSE(g->IsInlineDiffPath("b.txt"));
}

}  // namespace
}  // namespace zuv::ui
