// Keyboard disclosure: which controls exist, cycling with Tab and Shift+Tab, what Enter
// does to each, keeping the selection valid and scrolling it into view.
#include <gtest/gtest.h>

#include "ui/commitview/commit_detail.h"
#include "ui/commitview/testing_commit_test.h"

namespace zuv::ui {
namespace {

using testing::Grid;
using testing::ThreeHunks;
using testing::ViewOf;

// Makes the key events that the tests send through HandleEvent, and compares the selected control
// with the list from disclosureRows. Selections are checked by identity (file key and gap) and
// turned into list positions only where order matters. Most grids are 80 rows high to keep
// scrolling out of the way; the scrolling test uses 10. Opened gaps and replaced file lists are
// followed by a Render before the selection is checked again.
tui::Event key(int k, uint16_t mod = tui::ModNone, std::string text = "") {
  return tui::KeyEvent{k, std::move(text), mod};
}
const tui::Event kTab = key(tui::KeyTab);
const tui::Event kBacktab = key(tui::KeyBacktab);
const tui::Event kEnter = key(tui::KeyEnter);

int64_t indexOf(const std::vector<detailDisclosureRow>& ctrls, const detailDisclosure& d) {
  for (size_t i = 0; i < ctrls.size(); ++i)
    if (ctrls[i].id == d) return static_cast<int64_t>(i);
  return -1;
}

TEST(CommitDetailKeyboard, WithoutFilesThereIsNoControlAndTabIsNotTaken) {
  Grid g(60, 20);
  auto c = ViewOf({}, g);
  EXPECT_TRUE(c->disclosureRows().empty());
  EXPECT_EQ(c->HandleEvent(kTab), widgets::EventNotHandled);
  EXPECT_FALSE(c->keyboardDisclosure);
}

TEST(CommitDetailKeyboard, ControlsAreTheHeaderHeadingsAndCollapsedGapsInOrder) {
  Grid g(80, 80);
  auto c = ViewOf({ThreeHunks("a.txt", true), ThreeHunks("b.txt", true)}, g);
  const auto ctrls = c->disclosureRows();
  const std::string a = commitDetailFileKey(c->Files[0]), b = commitDetailFileKey(c->Files[1]);
  ASSERT_GE(ctrls.size(), 4u);
  EXPECT_EQ(ctrls[0].id, (detailDisclosure{"", -1}));
  EXPECT_EQ(ctrls[1].id, (detailDisclosure{a, -1}));
  EXPECT_EQ(ctrls[2].id.file, a);
  EXPECT_GE(ctrls[2].id.gap, 0);
  const int64_t hb = indexOf(ctrls, {b, -1});
  ASSERT_GT(hb, 2);
  // Strictly rising rows mean that no control is listed twice and no two share a row.
  for (size_t i = 1; i < ctrls.size(); ++i) EXPECT_LT(ctrls[i - 1].row, ctrls[i].row);
  // Every gap of a's diff is listed once, between the two headings.
  const auto gapsOfA = static_cast<int64_t>(c->Files[0].view->gapByLine.size());
  // The header is at 0 and a's heading at 1, so a's gaps start at 2: with four of them, b's
  // heading would be at 6.
  EXPECT_EQ(hb - 2, gapsOfA);
}

TEST(CommitDetailKeyboard, TabAndShiftTabCycleAndWrap) {
  struct Case {
    std::string name;
    std::vector<tui::Event> keys;
    int64_t fromEnd;  // wanted index: non-negative from the start, negative from the end
  };
  // With nothing selected yet, Tab starts at the first control and Shift+Tab at the last. The last
  // two cases step over the ends of the list in both directions.
  for (const Case& k : {
           Case{"tab", {kTab}, 0},
           Case{"shift+tab", {kBacktab}, -1},
           Case{"tab with shift", {key(tui::KeyTab, tui::ModShift)}, -1},
           Case{"tab tab", {kTab, kTab}, 1},
           Case{"back then forward wraps to the first", {kBacktab, kTab}, 0},
           Case{"forward then back wraps to the last", {kTab, kBacktab}, -1},
       }) {
    Grid g(80, 80);
    auto c = ViewOf({ThreeHunks("a.txt", true), ThreeHunks("b.txt", true)}, g);
    for (const tui::Event& e : k.keys) EXPECT_EQ(c->HandleEvent(e), widgets::EventHandled) << k.name;
    const auto ctrls = c->disclosureRows();
    // A wanted -1 becomes size - 1, so the cases need not know how many gaps there are.
    const int64_t want = k.fromEnd >= 0 ? k.fromEnd : static_cast<int64_t>(ctrls.size()) + k.fromEnd;
    EXPECT_TRUE(c->keyboardDisclosure) << k.name;
    EXPECT_EQ(indexOf(ctrls, c->selectedDisclosure), want) << k.name;
  }
}

TEST(CommitDetailKeyboard, EnterOnAGapOpensItAndTheHeadingTakesTheSelection) {
  Grid g(80, 80);
  auto c = ViewOf({ThreeHunks("a.txt", true), ThreeHunks("b.txt", true)}, g);
  // Without focus disclosureFocused answers false, and the gap would not be drawn as selected.
  c->SetFocused(true);
  for (int i = 0; i < 3; ++i) c->HandleEvent(kTab);  // header, a's heading, a's first gap
  const detailDisclosure gap = c->selectedDisclosure;
  ASSERT_GE(gap.gap, 0);
  c->Render(*g.s);
  EXPECT_EQ(*c->Files[0].view->focusedGap, gap.gap);  // drawn as the focused gap
  EXPECT_EQ(c->HandleEvent(kEnter), widgets::EventHandled);
  EXPECT_EQ(c->Files[0].expandedGaps.count(gap.gap), 1u);
  // The opened gap is no longer among the controls, so by this frame the selection has passed to
  // the heading of the same file.
  c->Render(*g.s);
  EXPECT_TRUE(c->keyboardDisclosure);
  EXPECT_EQ(c->selectedDisclosure, (detailDisclosure{gap.file, -1}));
  EXPECT_EQ(c->Files[0].view->focusedGap, nullptr);

  // Enter on the heading collapses the file; the selection stays there.
  EXPECT_EQ(c->HandleEvent(kEnter), widgets::EventHandled);
  EXPECT_TRUE(c->fileCollapsed(0));
  c->Render(*g.s);
  EXPECT_EQ(c->selectedDisclosure, (detailDisclosure{gap.file, -1}));
  EXPECT_TRUE(c->keyboardDisclosure);
  EXPECT_EQ(c->fileControls.front().fileIndex, 0);
  EXPECT_EQ(g.s->CellAt(5, c->fileControls.front().rect.Y)->Style, 5);  // the selected style
}

TEST(CommitDetailKeyboard, KeysLeftToTheView) {
  struct Case {
    std::string name;
    bool modeOn;
    tui::Event ev;
    widgets::EventResult want;
  };
  for (const Case& k : {
           Case{"space with the mode off", false, key(tui::KeyRune, tui::ModNone, " "), widgets::EventNotHandled},
           Case{"enter with the mode off", false, kEnter, widgets::EventNotHandled},
           Case{"escape with the mode off", false, key(tui::KeyEsc), widgets::EventNotHandled},
           Case{"ctrl+tab", false, key(tui::KeyTab, tui::ModCtrl), widgets::EventNotHandled},
           Case{"ctrl+tab with the mode on", true, key(tui::KeyTab, tui::ModCtrl), widgets::EventNotHandled},
           Case{"escape with the mode on", true, key(tui::KeyEsc), widgets::EventHandled},
       }) {
    Grid g(80, 80);
    auto c = ViewOf({ThreeHunks("a.txt", true)}, g);
    if (k.modeOn) c->HandleEvent(kTab);
    const detailDisclosure before = c->selectedDisclosure;
    EXPECT_EQ(c->HandleEvent(k.ev), k.want) << k.name;
    // The mode outlives just one case, Ctrl+Tab with the mode on. Escape ends it but leaves
    // selectedDisclosure as it was, which the next check relies on.
    EXPECT_EQ(c->keyboardDisclosure, k.modeOn && k.want == widgets::EventNotHandled) << k.name;
    EXPECT_EQ(c->selectedDisclosure, before) << k.name;
    // Enter and Space must not have worked a control either.
    EXPECT_FALSE(c->fileCollapsed(0)) << k.name;
  }
}

TEST(CommitDetailKeyboard, HeaderControlExpandsAllWhenAllAreCollapsedElseCollapsesAll) {
  struct Case {
    std::vector<int> collapsed;
    bool wantCollapsed;
  };
  // One collapsed file of three still collapses the rest; the control expands only when all three
  // are collapsed.
  for (const Case& k : {Case{{}, true}, Case{{1}, true}, Case{{0, 1, 2}, false}}) {
    Grid g(80, 80);
    auto c = ViewOf({ThreeHunks("a.txt"), ThreeHunks("b.txt"), ThreeHunks("c.txt")}, g);
    for (int i : k.collapsed) c->toggleFile(i);
    c->activateDisclosure({"", -1});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->fileCollapsed(i), k.wantCollapsed) << k.collapsed.size() << " " << i;
  }
}

TEST(CommitDetailKeyboard, TheSelectedControlIsScrolledIntoView) {
  Grid g(80, 10);
  auto c = ViewOf({ThreeHunks("a.txt", true), ThreeHunks("b.txt", true)}, g);
  const auto ctrls = c->disclosureRows();
  const int64_t hb = indexOf(ctrls, {commitDetailFileKey(c->Files[1]), -1});
  ASSERT_GT(hb, 0);
  ASSERT_LT(hb + 1, static_cast<int64_t>(ctrls.size()));
  const int64_t row = ctrls[static_cast<size_t>(hb)].row;
  // TopLine is still 0, so a row at or past viewH lies below the view and Tab has to scroll.
  ASSERT_GE(row, c->viewH);
  // Set by hand: with the mode off, Tab would ignore the selection below and start at the first
  // control.
  c->keyboardDisclosure = true;

  // Below the view: it becomes the last visible row.
  c->selectedDisclosure = ctrls[static_cast<size_t>(hb - 1)].id;
  c->HandleEvent(kTab);
  EXPECT_EQ(c->selectedDisclosure, ctrls[static_cast<size_t>(hb)].id);
  // The smallest scroll that shows the row: for row 30 and a height of 10, TopLine is 21.
  EXPECT_EQ(c->TopLine, row - c->viewH + 1);

  // Above the view: one row of context stays above it; the hunk position is dropped.
  c->TopLine = row + 2;
  c->navValid = true;
  c->selectedDisclosure = ctrls[static_cast<size_t>(hb + 1)].id;
  c->HandleEvent(kBacktab);
  // The view started two rows below the heading, so going back to it moves TopLine from row + 2 to
  // row - 1.
  EXPECT_EQ(c->TopLine, row - 1);
  EXPECT_FALSE(c->navValid);
}

TEST(CommitDetailKeyboard, ASelectionWhoseFileIsGoneTurnsTheModeOff) {
  Grid g(80, 80);
  auto w = NewCurrentChangesWidget("/repo", false);
  w->SetCurrentChanges("", {ThreeHunks("a.txt"), ThreeHunks("b.txt")}, "");
  w->Render(*g.s);
  const detailDisclosure b{commitDetailFileKey(w->Files[1]), -1};
  // The bound of 20 makes a control that never gets selected fail the check below instead of
  // looping forever.
  for (int i = 0; i < 20 && !(w->keyboardDisclosure && w->selectedDisclosure == b); ++i) w->HandleEvent(kTab);
  ASSERT_EQ(w->selectedDisclosure, b);
  w->SetCurrentChanges("", {ThreeHunks("c.txt"), ThreeHunks("b.txt")}, "");  // b kept, moved
  w->Render(*g.s);
  EXPECT_TRUE(w->keyboardDisclosure);
  w->SetCurrentChanges("", {ThreeHunks("c.txt")}, "");
  w->Render(*g.s);
  // Neither b's gaps nor its heading are listed any more, so there is nothing to hand the
  // selection to.
  EXPECT_FALSE(w->keyboardDisclosure);
}

}  // namespace
}  // namespace zuv::ui
