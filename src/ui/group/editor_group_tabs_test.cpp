/*
 * Checks switching, closing and reopening tabs on a group without a screen, reading its tabs,
 * active and closedTabs directly. A new group holds a placeholder, which the first AddTab
 * replaces, so the added tabs count from index 0; each added tab also becomes the active one. Tabs
 * pushed straight into the list leave the placeholder at index 0. Several tests set active by hand
 * before TogglePinTab, which acts on the active tab.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/tempdir.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;
using testing::Paths;

// The group never stays without tabs: afterTabsRemoved puts a placeholder in and calls OnEmpty
// once. The pane must show that placeholder's buffer, not the closed one.
TEST(EditorGroupTabsTest, ClosingTheOnlyTabLeavesThePlaceholder) {
  auto g = NewGroup();
  AddTab(*g, "a.txt");
  int empties = 0;
  g->OnEmpty = [&] { empties++; };
  g->CloseTab();
  ASSERT_EQ(g->TabCount(), 1);
  EXPECT_TRUE(g->isUntouchedPlaceholder(g->tabs[0]));
  EXPECT_EQ(g->tabs[0].FilePath, "untitled");
  EXPECT_EQ(empties, 1);
  EXPECT_EQ(g->Editor->Buf, g->tabs[0].Buf);
  g->CloseTab();  // the placeholder is not remembered
  EXPECT_EQ(g->closedTabs.size(), 1u);
}

// With a to e open, closing index 2 lets d slide into place 2, closing index 4 runs off the end
// and falls back to 3, again d, and closing index 0 leaves b at 0.
TEST(EditorGroupTabsTest, ClosingActivatesTheRightNeighbour) {
  struct Case {
    int closeAt;
    std::string activeAfter;
  } cases[] = {{2, "d"}, {4, "d"}, {0, "b"}};
  for (const auto& c : cases) {
    auto g = NewGroup();
    for (const char* p : {"a", "b", "c", "d", "e"}) AddTab(*g, p);
    g->SwitchTab(c.closeAt);
    g->CloseTab();
    EXPECT_EQ(g->ActiveFilePath(), c.activeAfter) << "closing " << c.closeAt;
    EXPECT_EQ(g->TabCount(), 4);
  }
}

TEST(EditorGroupTabsTest, ClosingDisposesOnceAndTellsTheOwner) {
  auto g = NewGroup();
  std::vector<std::pair<std::string, std::string>> closed;
  g->OnFileClose = [&](const std::string& p, const std::string& l) { closed.emplace_back(p, l); };
  auto hl = std::make_shared<testing::CountingHighlighter>("go");
  // The reference points into the tab list, so its fields are set before the next AddTab, which
  // may move the tabs in memory.
  auto& a = AddTab(*g, "a.go");
  a.Highlighter = hl;
  a.DetectedLanguage = "go";
  auto& u = AddTab(*g, "untitled-2");
  u.Virtual = true;
  u.DetectedLanguage = "go";
  g->active = 0;
  // Pins a.go, so that closing it must also bring pinnedCount back from 1 to 0.
  g->TogglePinTab();
  EXPECT_EQ(g->pinnedCount, 1);
  g->CloseTab();
  EXPECT_EQ(g->pinnedCount, 0);
  EXPECT_EQ(hl->closed, 1);
  g->CloseTab();  // untitled: neither remembered nor reported
  EXPECT_EQ(closed, (std::vector<std::pair<std::string, std::string>>{{"a.go", "go"}}));
  ASSERT_EQ(g->closedTabs.size(), 1u);
  EXPECT_EQ(g->closedTabs[0].path, "a.go");
  EXPECT_EQ(hl->closed, 1);
}

// After 21 closes the limit of 20 has pushed out f0, the oldest, leaving f1 to f20.
TEST(EditorGroupTabsTest, MemoryKeepsTheNewestTwentyOncePerPath) {
  auto g = NewGroup();
  for (int i = 0; i < 21; i++) {
    AddTab(*g, "f" + std::to_string(i));
    g->CloseTab();
  }
  ASSERT_EQ(g->closedTabs.size(), 20u);
  EXPECT_EQ(g->closedTabs.front().path, "f1");
  EXPECT_EQ(g->closedTabs.back().path, "f20");

  auto& t = AddTab(*g, "f5", "a\nbcd\n");
  *t.Cur = {1, 2};
  g->CloseTab();
  ASSERT_EQ(g->closedTabs.size(), 20u);
  EXPECT_EQ(g->closedTabs.back(), (closedTab{"f5", 1, 2}));
  EXPECT_EQ(std::count_if(g->closedTabs.begin(), g->closedTabs.end(),
                          [](const closedTab& c) { return c.path == "f5"; }),
            1);
}

TEST(EditorGroupTabsTest, BulkClosesKeepPinnedAndDirtyAsTheirRulesSay) {
  // Builds p, a, b, c with p pinned, p and a dirty, and b active at index 2. Each rule below
  // starts from a fresh group, as a bulk close uses up the tabs.
  auto make = [] {
    auto g = NewGroup();
    for (const char* p : {"p", "a", "b", "c"}) AddTab(*g, p);
    g->active = 0;
    g->TogglePinTab();
    g->tabs[0].Buf->Dirty = true;  // pinned and dirty
    g->tabs[1].Buf->Dirty = true;  // a: dirty background tab
    g->SwitchTab(2);               // b active
    return g;
  };
  auto g = make();
  EXPECT_TRUE(g->HasDirtyOtherTabs());
  // Closes a although it is dirty, and c. The pinned p stays, so b moves from index 2 to 1.
  g->CloseOtherTabs();
  EXPECT_EQ(Paths(*g), (std::vector<std::string>{"p", "b"}));
  EXPECT_EQ(g->ActiveFilePath(), "b");
  EXPECT_TRUE(g->HasDirtyOtherTabs()) << "the pinned dirty tab counts";

  g = make();
  // Only c goes: a is dirty, p is pinned and b is the active tab.
  g->CloseOtherSaved();
  EXPECT_EQ(Paths(*g), (std::vector<std::string>{"p", "a", "b"}));
  EXPECT_EQ(g->ActiveFilePath(), "b");

  g = make();
  int empties = 0;
  g->OnEmpty = [&] { empties++; };
  // The pinned tab keeps the group from being empty, so no placeholder appears and OnEmpty stays
  // silent.
  g->CloseAllTabs();
  EXPECT_EQ(Paths(*g), (std::vector<std::string>{"p"}));
  EXPECT_EQ(g->active, 0);
  EXPECT_EQ(empties, 0);

  g = make();
  g->SwitchTab(3);  // c, clean, after the dirty a
  // c at index 3 and b are closed. Two tabs remain, so the index 3 is cut to 1, the dirty a.
  g->CloseAllSaved();
  EXPECT_EQ(Paths(*g), (std::vector<std::string>{"p", "a"}));
  EXPECT_EQ(g->active, 1) << "the index moves to the new last tab";

  auto h = NewGroup();
  AddTab(*h, "x");
  AddTab(*h, "y");
  h->OnEmpty = [&] { empties++; };
  h->CloseAllTabs();
  EXPECT_TRUE(h->isUntouchedPlaceholder(h->tabs[0]));
  EXPECT_EQ(empties, 1);
  EXPECT_EQ(h->closedTabs.size(), 2u);
}

TEST(EditorGroupTabsTest, NextAndPreviousWrapAround) {
  auto g = NewGroup();
  AddTab(*g, "only");
  // One tab has nowhere to go, so NextTab returns early.
  g->NextTab();
  EXPECT_EQ(g->active, 0);
  AddTab(*g, "b");
  AddTab(*g, "c");
  g->NextTab();
  EXPECT_EQ(g->ActiveFilePath(), "only");
  // From index 0 of 3 this wraps to (0 - 1 + 3) % 3 = 2, which is c.
  g->PrevTab();
  EXPECT_EQ(g->ActiveFilePath(), "c");
  EXPECT_TRUE(g->SwitchToTabByPath("b"));
  EXPECT_FALSE(g->SwitchToTabByPath("zzz"));
  EXPECT_EQ(g->ActiveFilePath(), "b");
}

// The pane has one live cursor set at a time, so the set of a must be stored on its tab before b
// takes the pane over, and must come back with SwitchTab(0). The plain b must not inherit it.
TEST(EditorGroupTabsTest, SwitchingKeepsEachTabsCursorSet) {
  auto g = NewGroup();
  AddTab(*g, "a", "one\ntwo\n");
  g->Editor->ensureMulti();
  g->Editor->Multi->Add(1, 0);
  AddTab(*g, "b", "x");
  g->SwitchTab(1);
  EXPECT_FALSE(g->Editor->isMultiActive());
  g->SwitchTab(0);
  EXPECT_TRUE(g->Editor->isMultiActive()) << "the background tab kept its cursors";
}

TEST(EditorGroupTabsTest, ReopenSkipsMissingFilesAndRestoresTheCursor) {
  base::TempDir dir;
  const std::string a = dir.WriteFile("a.txt", "1\n2\n3 three\n");
  const std::string b = dir.WriteFile("b.txt", "b\n");
  const std::string d = dir.WriteFile("d/x", "");
  auto g = NewGroup();
  ASSERT_FALSE(g->OpenFile(a));
  *g->tabs[static_cast<size_t>(g->active)].Cur = {2, 4};
  g->tabs[static_cast<size_t>(g->active)].Preview = true;
  g->CloseTab();
  ASSERT_FALSE(g->OpenFile(b));
  g->CloseTab();
  std::filesystem::remove(b);
  // Makes the newest entry a directory. Reopening drops it, then drops b, whose file was removed,
  // and only then reaches a.
  g->closedTabs.push_back({dir.Join("d"), 0, 0});

  EXPECT_TRUE(g->ReopenClosedTab());
  EXPECT_EQ(g->ActiveFilePath(), a);
  const auto& t = g->tabs[static_cast<size_t>(g->active)];
  EXPECT_EQ(*t.Cur, (cursor::Cursor{2, 4}));
  EXPECT_FALSE(t.Preview);
  EXPECT_TRUE(g->closedTabs.empty());
  EXPECT_FALSE(g->ReopenClosedTab());

  g->closedTabs.push_back({dir.Join("gone"), 0, 0});
  // The entry is gone even though nothing could be opened, so a dead path does not block later
  // calls.
  EXPECT_FALSE(g->ReopenClosedTab());
  EXPECT_TRUE(g->closedTabs.empty());
  (void)d;
}

TEST(EditorGroupTabsTest, ContentTabCloseReleasesTheWidgetOnce) {
  class Card : public BaseWidget, public ContentCloser {
   public:
    int closes = 0;
    void Close() override { closes++; }
  };
  auto g = NewGroup();
  auto card = std::make_shared<Card>();
  std::vector<std::string> told;
  g->OnContentTabClose = [&](const std::string& p) { told.push_back(p); };
  editorTab t;
  t.FilePath = "/w/pic.bin";
  t.Content = card;
  // Pushed directly, so the card sits at index 1 behind the placeholder.
  g->tabs.push_back(std::move(t));
  g->SwitchTab(1);
  g->CloseTab();
  // Closes what is left, the placeholder. The card must not be closed or reported a second time.
  g->CloseAllTabs();
  EXPECT_EQ(card->closes, 1);
  EXPECT_EQ(told, (std::vector<std::string>{"/w/pic.bin"}));
  EXPECT_EQ(g->closedTabs.back().path, "/w/pic.bin") << "a file card is remembered like a text tab";
}

}  // namespace
}  // namespace zuv::ui
