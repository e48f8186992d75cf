/*
 * Checks the group's own state rules: the placeholder, pinning and moving tabs, language choice,
 * and the delivery of notices and errors. The tests change active and tabs directly and call the
 * methods on them, so the expected indices follow from the order of the list. Throughout, the
 * pinned tabs form a block at the front whose length is pinnedCount. The highlighter factory is
 * set outside the group and outlives it, so the test that installs one must also remove it.
 */
#include "ui/group/editor_group.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "ui/group/testing_group_test.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;
using testing::Paths;

// The first AddTab takes the placeholder's place, so a to e stand at indices 0 to 4 with no extra
// tab.
std::shared_ptr<EditorGroupWidget> fiveTabs() {
  auto g = NewGroup();
  for (const char* p : {"a", "b", "c", "d", "e"}) AddTab(*g, p);
  return g;
}

// The pane and the tab hold the same buffer and undo stack, not copies, so an edit in the pane is
// an edit of the tab's document. The rest pins down the defaults of a fresh group.
TEST(EditorGroupTest, NewGroupHoldsOnePlaceholder) {
  auto g = NewGroup();
  ASSERT_EQ(g->TabCount(), 1);
  const auto& t = g->tabs[0];
  EXPECT_EQ(t.FilePath, "untitled");
  EXPECT_TRUE(t.Virtual);
  EXPECT_TRUE(t.Placeholder);
  EXPECT_EQ(t.ID, "editor-tab-1");
  EXPECT_TRUE(g->isUntouchedPlaceholder(t));
  EXPECT_EQ(g->Editor->Buf, t.Buf) << "the pane shows the placeholder's document";
  EXPECT_EQ(g->Editor->Undo, t.Undo);
  EXPECT_TRUE(g->PreviewTabs);
  EXPECT_TRUE(g->DiffSignsColor);
  EXPECT_TRUE(g->DiffGutterHighlight);
  EXPECT_EQ(g->MarkdownMaxWidth, 80);
}

TEST(EditorGroupTest, PinningMovesToTheEndOfThePinnedBlock) {
  auto g = fiveTabs();
  g->active = 2;
  g->tabs[2].Preview = true;
  // With no tab pinned yet the block ends at 0, so c moves from 2 to 0 and active follows it.
  g->TogglePinTab();
  EXPECT_EQ(Paths(*g), (std::vector<std::string>{"c", "a", "b", "d", "e"}));
  EXPECT_EQ(g->active, 0);
  EXPECT_EQ(g->pinnedCount, 1);
  EXPECT_FALSE(g->tabs[0].Preview) << "a pinned tab is no preview";

  g->active = 3;  // d
  // One tab is pinned, so d moves from 3 to 1, behind c rather than in front of it.
  g->TogglePinTab();
  EXPECT_EQ(Paths(*g), (std::vector<std::string>{"c", "d", "a", "b", "e"}));
  EXPECT_EQ(g->active, 1);
  EXPECT_EQ(g->pinnedCount, 2);

  g->active = 0;  // unpin c: right after the remaining pinned tab
  // The count falls from 2 to 1 and c moves to index 1, the first unpinned place, so the pinned
  // block has no gap.
  g->TogglePinTab();
  EXPECT_EQ(Paths(*g), (std::vector<std::string>{"d", "c", "a", "b", "e"}));
  EXPECT_EQ(g->active, 1);
  EXPECT_EQ(g->pinnedCount, 1);
  EXPECT_FALSE(g->tabs[1].Preview);
}

// The active index follows its tab, whichever tab is moved. Moving 1 to 4 takes b out from before
// d, so d goes from 3 to 2. Moving 4 to 1 puts e in front of c, so c goes from 2 to 3. When the
// active tab itself moves, 1 becomes 4. A move from 3 to 0 leaves index 4 alone.
TEST(EditorGroupTest, MoveTabKeepsTheActiveTab) {
  struct Case {
    int from, to, activeBefore, activeAfter;
    std::string activePath;
  } cases[] = {
      {1, 4, 3, 2, "d"},
      {4, 1, 2, 3, "c"},
      {1, 4, 1, 4, "b"},
      {3, 0, 4, 4, "e"},
  };
  for (const auto& c : cases) {
    auto g = fiveTabs();
    g->active = c.activeBefore;
    EXPECT_TRUE(g->MoveTab(c.from, c.to));
    EXPECT_EQ(g->active, c.activeAfter) << c.from << "->" << c.to;
    EXPECT_EQ(g->tabs[static_cast<size_t>(g->active)].FilePath, c.activePath);
  }
}

// With a and b pinned, places 0 and 1 are for pinned tabs and 2 to 4 for the others. A target
// across the boundary is pulled to the nearest place on the tab's own side, while an index outside
// the list gives -1.
TEST(EditorGroupTest, MoveTargetsStayOnTheirSideOfThePinnedBoundary) {
  auto g = fiveTabs();
  g->active = 0;
  g->TogglePinTab();
  g->active = 1;
  g->TogglePinTab();  // a, b pinned
  EXPECT_EQ(g->NormalizeTabMoveTarget(3, 0), 2) << "unpinned tab dropped on pinned place";
  EXPECT_EQ(g->NormalizeTabMoveTarget(0, 4), 1) << "pinned tab dropped past the block";
  EXPECT_EQ(g->NormalizeTabMoveTarget(0, 9), -1);
  EXPECT_EQ(g->NormalizeTabMoveTarget(-1, 0), -1);

  g->active = 2;
  EXPECT_FALSE(g->CanMoveActiveTab(-1)) << "first unpinned tab cannot move into the pinned block";
  EXPECT_FALSE(g->MoveActiveTab(-1));
  g->active = 4;
  EXPECT_FALSE(g->MoveActiveTab(1));
  // The first pinned tab has no place to its left, but it can trade places with b inside the
  // block.
  g->active = 0;
  EXPECT_FALSE(g->MoveActiveTab(-1));
  EXPECT_TRUE(g->MoveActiveTab(1));
  EXPECT_EQ(Paths(*g), (std::vector<std::string>{"b", "a", "c", "d", "e"}));

  g->tabs[3].Preview = true;
  EXPECT_FALSE(g->MoveTab(3, 3));
  EXPECT_TRUE(g->tabs[3].Preview) << "a move that does nothing keeps the preview";
  EXPECT_TRUE(g->MoveTab(3, 0));
  EXPECT_EQ(g->tabs[2].FilePath, "d") << "dropped at the first unpinned place";
  EXPECT_FALSE(g->tabs[2].Preview) << "a moved preview becomes an ordinary tab";
}

TEST(EditorGroupTest, PlaintextSelectionDropsTheHighlighter) {
  auto g = NewGroup();
  auto hl = std::make_shared<testing::CountingHighlighter>("go");
  // The factory captures hl by reference, so it must not be called after this test ends; the reset
  // on the last line sees to that.
  SetHighlighterFactory([&](const std::string& path, const buffer::LineList&) -> std::shared_ptr<PaneHighlighter> {
    if (path.ends_with(".go")) return hl;
    return nullptr;
  });
  auto& t = AddTab(*g, "main.go", "package main\n");
  // Rebuilding takes the highlighter from the factory and the detected language from it. The pane
  // gets the new handle with syncTabs.
  g->rebuildHighlighter(t);
  EXPECT_EQ(t.DetectedLanguage, "go");
  g->syncTabs();
  EXPECT_EQ(g->Editor->Highlighter, hl);

  // The choice is kept apart from the detection: DetectedLanguage and ActiveLanguage still say go,
  // while the selection says plaintext. The highlighter is closed once and dropped from both tab
  // and pane.
  g->SetActiveLanguage("plaintext");
  EXPECT_EQ(g->tabs[0].Highlighter, nullptr);
  EXPECT_EQ(g->Editor->Highlighter, nullptr);
  EXPECT_EQ(g->tabs[0].DetectedLanguage, "go");
  EXPECT_EQ(g->ActiveLanguage(), "go");
  EXPECT_EQ(g->ActiveLanguageSelection(), "plaintext");
  EXPECT_TRUE(g->Editor->plainText);
  EXPECT_EQ(hl->closed, 1);

  g->rebuildHighlighter(g->tabs[0]);
  EXPECT_EQ(g->tabs[0].Highlighter, nullptr) << "the user's choice survives a rebuild";
  SetHighlighterFactory(nullptr);
}

// A tab that shows a widget has no text to highlight, so the language call must leave its
// selection empty.
TEST(EditorGroupTest, LanguageOnContentTabDoesNothing) {
  auto g = NewGroup();
  editorTab t;
  t.FilePath = "pic.png";
  t.Content = std::make_shared<BaseWidget>();
  g->tabs.push_back(std::move(t));
  g->active = 1;
  g->SetActiveLanguage("go");
  EXPECT_EQ(g->tabs[1].LanguageSelection, "");
  EXPECT_EQ(g->ActiveLanguage(), "");
}

TEST(EditorGroupTest, NoticesWaitForTheHandler) {
  auto g = NewGroup();
  g->notify("one");
  g->notify("two");
  g->FlushNotifications();
  EXPECT_EQ(g->pendingNotify.size(), 2u) << "without a handler the queue stays";
  std::vector<std::string> got;
  g->OnNotify = [&](const std::string& m) { got.push_back(m); };
  // With a handler set, a new notice is delivered at once and does not wait behind the queue. That
  // is why three comes before one and two, which need the flush.
  g->notify("three");
  g->FlushNotifications();
  // The second flush finds the queue empty, so nothing is delivered twice.
  g->FlushNotifications();
  EXPECT_EQ(got, (std::vector<std::string>{"three", "one", "two"}));
  EXPECT_TRUE(g->pendingNotify.empty());
}

// An error goes to one place only: to the log while OnError is unset, then to the handler, which
// leaves the log at one record.
TEST(EditorGroupTest, ErrorsWithoutHandlerGoToTheLog) {
  base::ScopedLogCapture capture;
  auto g = NewGroup();
  g->reportError("boom");
  auto recs = capture.sink().Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, base::LogLevel::kError);
  EXPECT_EQ(recs[0].message, "boom");
  EXPECT_TRUE(recs[0].attrs.empty());
  std::vector<std::string> got;
  g->OnError = [&](const std::string& m) { got.push_back(m); };
  g->reportError("again");
  EXPECT_EQ(got, (std::vector<std::string>{"again"}));
  EXPECT_EQ(capture.sink().Records().size(), 1u);
}

}  // namespace
}  // namespace zuv::ui
