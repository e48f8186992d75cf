// Pointer, wheel and keys: double clicks on an injected clock, scrolling, drags kept by
// the diff that took them, the sticky heading, copying, and hunks across files.
#include <gtest/gtest.h>

#include "ui/commitview/commit_detail.h"
#include "ui/commitview/testing_commit_test.h"

namespace zuv::ui {
namespace {

using testing::Changed;
using testing::Grid;
using testing::ScreenRowOf;
using testing::ThreeHunks;
using testing::ViewOf;

// Builds raw mouse events from a cell and a button state and feeds them, with a few key events, to
// a laid-out view, then checks the result code, selection, scroll position and collapsed files. A
// new position with the button held is a drag; an event with no button is a release or a hover,
// depending on what came before. Controls are hit through rectangles recorded by the last Render,
// so a test that changes the layout draws again before aiming at one, unless a stale frame is its
// subject.
tui::Event mouse(int x, int y, uint16_t buttons, uint16_t mod = tui::ModNone) {
  return tui::MouseEvent{x, y, buttons, mod};
}
tui::Event press(int x, int y) { return mouse(x, y, tui::ButtonPrimary); }
tui::Event release(int x, int y) { return mouse(x, y, tui::ButtonNone); }

TEST(CommitDetailEvents, TwoClicksOnOneCharacterWithin500msSelectTheWord) {
  struct Case {
    std::string name;
    int64_t later;  // ms after the first click
    int x;          // of the second click; the first is at column 3
    bool word;
  };
  // The time limit is strict: a press at 10,499 on the test's clock makes a word, one at 10,500
  // does not. The third case is well within the time but one column off, so the position counts as
  // well.
  for (const Case& k : {
           Case{"same character, 499 ms", 499, 3, true},
           Case{"same character, 500 ms", 500, 3, false},
           Case{"next character, 100 ms", 100, 4, false},
       }) {
    Grid g(80, 40);
    auto c = ViewOf({ThreeHunks("a.txt")}, g, "Subject line");
    int64_t now = 10'000;
    // Captures now by reference, so adding to it later moves the widget's clock.
    c->NowMillis = [&] { return now; };
    const int y = static_cast<int>(ScreenRowOf(*c, commitDetailRowMarkdown));
    EXPECT_EQ(c->HandleEvent(press(3, y)), widgets::EventCapture) << k.name;
    EXPECT_TRUE(c->OwnsPointerCapture()) << k.name;
    EXPECT_EQ(c->HandleEvent(release(3, y)), widgets::EventHandled) << k.name;
    EXPECT_FALSE(c->hasSelection) << k.name;  // a click without a drag leaves nothing selected
    now += k.later;
    // A press that completes a double click returns EventHandled and picks the word; one that
    // counts as a first click returns EventCapture, because a drag may follow.
    const widgets::EventResult second = c->HandleEvent(press(k.x, y));
    c->HandleEvent(release(k.x, y));
    EXPECT_EQ(second, k.word ? widgets::EventHandled : widgets::EventCapture) << k.name;
    EXPECT_EQ(c->hasSelection, k.word) << k.name;
    EXPECT_EQ(c->SelectedText(), k.word ? "Subject" : "") << k.name;
  }
}

TEST(CommitDetailEvents, DragSelectsOwnTextAndCopyPrefersIt) {
  Grid g(80, 40);
  auto c = ViewOf({ThreeHunks("a.txt")}, g, "Subject line");
  const int y = static_cast<int>(ScreenRowOf(*c, commitDetailRowMarkdown));
  c->HandleEvent(press(1, y));
  // Moving from column 1 to column 5 covers four columns and so selects four characters.
  EXPECT_EQ(c->HandleEvent(mouse(5, y, tui::ButtonPrimary)), widgets::EventCapture);
  c->HandleEvent(release(5, y));
  ASSERT_TRUE(c->hasSelection);
  EXPECT_EQ(c->SelectedText(), "Subj");

  // A selection inside the diff as well: copying takes the view's own and clears both.
  auto& v = *c->Files[0].view;
  capturedDiffSelection sel;
  sel.pane = 2;
  sel.anchor = {1, 0, true};
  sel.cursor = {1, 4, true};
  ASSERT_TRUE(restoreSelection(v, sel));
  EXPECT_EQ(c->CopySelection(), "Subj");
  EXPECT_FALSE(c->hasSelection);
  EXPECT_EQ(v.selectionPane(), nullptr);
  ASSERT_TRUE(restoreSelection(v, sel));
  // The copy above cleared the view's own selection, so SelectedText now falls back to the diff's:
  // columns 0 to 4 of row 1 give "line".
  EXPECT_EQ(c->SelectedText(), "line");
}

TEST(CommitDetailEvents, WheelAndKeysScroll) {
  struct Case {
    std::string name;
    tui::Event ev;
    int64_t top, left;  // from 5 and 5
  };
  // From 5, a wheel step moves three rows (8 or 2) or four columns (9 or 1); Shift or Alt turns a
  // vertical wheel sideways. Page up would pass the top and stops at 0.
  for (const Case& k : {
           Case{"wheel down", mouse(10, 5, tui::WheelDown), 8, 5},
           Case{"wheel up", mouse(10, 5, tui::WheelUp), 2, 5},
           Case{"shift+wheel down", mouse(10, 5, tui::WheelDown, tui::ModShift), 5, 9},
           Case{"alt+wheel up", mouse(10, 5, tui::WheelUp, tui::ModAlt), 5, 1},
           Case{"wheel right", mouse(10, 5, tui::WheelRight), 5, 9},
           Case{"wheel left", mouse(10, 5, tui::WheelLeft), 5, 1},
           Case{"down", tui::KeyEvent{tui::KeyDown, "", tui::ModNone}, 6, 5},
           Case{"page up", tui::KeyEvent{tui::KeyPgUp, "", tui::ModNone}, 0, 5},
           Case{"home", tui::KeyEvent{tui::KeyHome, "", tui::ModNone}, 0, 0},
       }) {
    Grid g(40, 10);
    auto c = NewCommitDetailWidget("/repo", "r", "r", false);
    c->Metadata = std::string(80, 'm');
    c->SetDetail("Subject", {ThreeHunks("a.txt")}, "");
    c->Render(*g.s);
    // The cases go as far as left column 9; with less room the scroll limit, not the step, would
    // decide the result.
    ASSERT_GE(c->maxLeftCol, 9);
    c->TopLine = c->LeftCol = 5;
    // Stands for a hunk jump still in force. Sideways scrolling has to drop it too, not just
    // vertical.
    c->navValid = true;
    EXPECT_EQ(c->HandleEvent(k.ev), widgets::EventHandled) << k.name;
    EXPECT_EQ(c->TopLine, k.top) << k.name;
    EXPECT_EQ(c->LeftCol, k.left) << k.name;
    EXPECT_FALSE(c->navValid) << k.name;
  }
  // End on a view shorter than its height stays at the top.
  Grid g(80, 40);
  auto c = ViewOf({}, g);
  EXPECT_EQ(c->HandleEvent(tui::KeyEvent{tui::KeyEnd, "", tui::ModNone}), widgets::EventHandled);
  EXPECT_EQ(c->TopLine, 0);
}

TEST(CommitDetailEvents, ADragTheDiffTookStaysThereUntilRelease) {
  Grid g(80, 40);
  auto c = ViewOf({ThreeHunks("a.txt")}, g);
  auto& v = *c->Files[0].view;
  const int y = static_cast<int>(ScreenRowOf(*c, commitDetailRowDiff, 0)) + 1;  // below the first gap
  // The press lands on diff text, so the view captures the pointer and keeps in capturedFile which
  // file's diff gets the moves that follow.
  ASSERT_EQ(c->HandleEvent(press(50, y)), widgets::EventCapture);
  EXPECT_EQ(c->capturedFile, 0);
  EXPECT_TRUE(c->OwnsPointerCapture());
  // Over the header's label: still the diff's drag, the files stay expanded.
  const auto& label = c->topControl.rect;
  ASSERT_GT(label.W, 0);
  c->HandleEvent(mouse(static_cast<int>(label.X + 1), static_cast<int>(label.Y), tui::ButtonPrimary));
  EXPECT_EQ(c->capturedFile, 0);
  EXPECT_FALSE(c->fileCollapsed(0));
  EXPECT_NE(v.selectionPane(), nullptr);
  // The release goes to the diff as well, so it ends the drag without working the label under it;
  // capturedFile returns to -1, meaning no diff holds the pointer.
  EXPECT_EQ(c->HandleEvent(release(static_cast<int>(label.X + 1), static_cast<int>(label.Y))),
            widgets::EventHandled);
  EXPECT_EQ(c->capturedFile, -1);
  EXPECT_FALSE(c->OwnsPointerCapture());
  EXPECT_FALSE(c->fileCollapsed(0));
}

TEST(CommitDetailEvents, ClicksOnControls) {
  Grid g(60, 12);
  auto c = ViewOf({ThreeHunks("a.txt", true), ThreeHunks("b.txt", true)}, g);
  // The sticky heading over b's first gap row toggles b; the gap stays closed.
  c->TopLine = ScreenRowOf(*c, commitDetailRowDiff, 1);
  // Drawing records stickyControl for the new TopLine, and the press below is matched against it.
  c->Render(*g.s);
  ASSERT_EQ(c->stickyControl.fileIndex, 1);
  EXPECT_EQ(c->HandleEvent(press(10, 0)), widgets::EventHandled);
  EXPECT_TRUE(c->fileCollapsed(1));
  EXPECT_FALSE(c->fileCollapsed(0));
  EXPECT_TRUE(c->Files[1].expandedGaps.empty());
  // The rest of the click is swallowed.
  EXPECT_EQ(c->HandleEvent(mouse(12, 3, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_EQ(c->HandleEvent(release(12, 3)), widgets::EventHandled);
  EXPECT_FALSE(c->hasSelection);

  // A collapsed gap of a's diff opens; a heading toggles its file.
  c->TopLine = 0;
  c->Render(*g.s);
  // With TopLine at 0 the row's index is also its screen y, so it can be used for the mouse.
  const int gapRow = static_cast<int>(ScreenRowOf(*c, commitDetailRowDiff, 0));
  EXPECT_EQ(c->controlAt(50, gapRow).kind, commitDetailHitKind::Gap);
  c->HandleEvent(press(50, gapRow));
  c->HandleEvent(release(50, gapRow));
  EXPECT_EQ(c->Files[0].expandedGaps.size(), 1u);
  c->Render(*g.s);
  const int heading = static_cast<int>(c->fileControls.front().rect.Y);
  c->HandleEvent(press(30, heading));
  c->HandleEvent(release(30, heading));
  EXPECT_TRUE(c->fileCollapsed(0));
}

TEST(CommitDetailEvents, AClickOnAHeadingOfAFileGoneSinceTheLastFrameDoesNothing) {
  Grid g(60, 40);
  auto w = NewCurrentChangesWidget("/repo", false);
  w->SetCurrentChanges("", {ThreeHunks("a.txt"), ThreeHunks("b.txt")}, "");
  w->Render(*g.s);
  const widgets::Rect b = w->fileControls.back().rect;
  ASSERT_EQ(w->fileControls.back().fileIndex, 1);
  w->SetCurrentChanges("", {ThreeHunks("a.txt")}, "");  // no frame in between
  // The last frame's rectangle was recorded for file 1, but only file 0 is left, so the hit is
  // refused rather than passed on with an index out of range.
  EXPECT_EQ(w->controlAt(b.X + 5, b.Y).kind, commitDetailHitKind::None);
  w->HandleEvent(press(static_cast<int>(b.X + 5), static_cast<int>(b.Y)));
  w->HandleEvent(release(static_cast<int>(b.X + 5), static_cast<int>(b.Y)));
  EXPECT_FALSE(w->fileCollapsed(0));
}

TEST(CommitDetailEvents, HoveringAGapMarksItOnlyInItsOwnDiff) {
  Grid g(80, 60);
  auto c = ViewOf({ThreeHunks("a.txt"), ThreeHunks("b.txt")}, g);
  const int gapA = static_cast<int>(ScreenRowOf(*c, commitDetailRowDiff, 0));
  const int gapB = static_cast<int>(ScreenRowOf(*c, commitDetailRowDiff, 1));
  // A move counts as handled when it changes the hovered gap; -1 in hoveredGap means none.
  EXPECT_EQ(c->HandleEvent(mouse(50, gapA, tui::ButtonNone)), widgets::EventHandled);
  EXPECT_GE(c->Files[0].view->hoveredGap, 0);
  EXPECT_EQ(c->Files[1].view->hoveredGap, -1);
  c->HandleEvent(mouse(50, gapB, tui::ButtonNone));
  EXPECT_EQ(c->Files[0].view->hoveredGap, -1);
  EXPECT_GE(c->Files[1].view->hoveredGap, 0);
  EXPECT_EQ(c->HandleEvent(mouse(50, 0, tui::ButtonNone)), widgets::EventHandled);  // off: cleared
  EXPECT_EQ(c->Files[1].view->hoveredGap, -1);
  EXPECT_EQ(c->HandleEvent(mouse(51, 0, tui::ButtonNone)), widgets::EventNotHandled);  // nothing changed
}

TEST(CommitDetailEvents, HunksRunAcrossFiles) {
  Grid g(80, 20);
  auto c = ViewOf({ThreeHunks("a.txt"), Changed("b.txt", 40, {10, 30})}, g);
  const std::vector<DiffHunk> hunks = c->Hunks();
  ASSERT_EQ(hunks.size(), 5u);
  EXPECT_EQ(hunks[3].FileIndex, 1);
  EXPECT_EQ(hunks[3].FilePath, "b.txt");

  for (int64_t n : {0, 6}) {
    base::Error err = c->GoToHunk(n);
    ASSERT_TRUE(err) << n;
    EXPECT_EQ(err.message(), "hunk " + std::to_string(n) + " out of range (1-5)");
  }

  struct At {
    int64_t file, row, want;
  };
  // HunkAt counts the hunks at or before a position: row -1 has none, a hunk's own row includes
  // it, row 0 of b has a's three, and a file index past the end has all five.
  for (const At& k : {At{0, -1, 0}, At{0, hunks[0].Row, 1}, At{0, hunks[2].Row, 3}, At{1, 0, 3},
                      At{1, hunks[4].Row, 5}, At{2, 0, 5}})
    EXPECT_EQ(c->HunkAt(k.file, k.row), k.want) << k.file << " " << k.row;

  // A hunk in a collapsed file expands it and shows right under the sticky heading (a
  // third file leaves room below it).
  c = ViewOf({ThreeHunks("a.txt"), Changed("b.txt", 40, {10, 30}), ThreeHunks("c.txt")}, g);
  c->toggleFile(1);
  c->Render(*g.s);
  // Hunk 4 overall is the first one of b, which GoToHunk expands before it scrolls.
  ASSERT_FALSE(c->GoToHunk(4));
  EXPECT_FALSE(c->fileCollapsed(1));
  EXPECT_EQ(c->ViewportFileAndRow(), (std::pair<int64_t, int64_t>{1, hunks[3].Row}));
  c->Render(*g.s);
  EXPECT_EQ(g.row(0, 0, static_cast<int>(c->layoutViewW)), " v b.txt");
  EXPECT_NE(g.row(1, 0, 80).find("line 10 changed"), std::string::npos) << g.row(1, 0, 80);
  // Scrolling drops the jump; the top of the view then tells the position.
  c->HandleEvent(tui::KeyEvent{tui::KeyUp, "", tui::ModNone});
  c->Render(*g.s);
  // With TopLine one row higher, the first row below the sticky heading is the one before the
  // hunk, so the file is the same and the diff row is smaller.
  const auto [file, row] = c->ViewportFileAndRow();
  EXPECT_EQ(file, 1);
  EXPECT_LT(row, hunks[3].Row);
}

}  // namespace
}  // namespace zuv::ui
