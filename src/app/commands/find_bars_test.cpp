/*
 * Drives the find bar, the replace bar and the search panel commands through a simulated editor
 * window. Key events and command ids go in; the assertions read what comes out in the overlay
 * stack, the pane's list of hits, the cursor and the status line. A typical test opens a tab, then
 * a bar, then types the query. Hits are numbered from zero in document order, and stepping past
 * either end wraps round.
 */
#include "app/commands/find_bars.h"

#include <gmock/gmock.h>

#include <deque>

#include "app/commands/search_commands.h"
#include "app/commands/testing_commands_test.h"
#include "asynctask/manual_clock_testing.h"
#include "ui/diffview/diff_editor.h"
#include "ui/panels/search_widget.h"

namespace zuv::app {
namespace {

using testing::EditorWindow;
using widgets::testing::Char;
using widgets::testing::Key;

const auto kCtrlF = Key('F', "", tui::ModCtrl);
const auto kCtrlR = Key('R', "", tui::ModCtrl);
const auto kF3 = Key(tui::KeyF(3));
const auto kShiftF3 = Key(tui::KeyF(3), "", tui::ModShift);

// The editor with the search commands and their keys.
struct Find : EditorWindow {
  Find() {
    registerSearchCommands(app);
    app.RebindKeys();
  }
  ui::EditorPaneWidget& pane() { return *group().Editor; }
  // The selection runs from its anchor to the cursor, so placing the cursor completes it. In "one
  // two one", select(0, 4, 7) marks "two" and leaves the cursor just behind it, at column 7.
  void select(int line, int from, int to) {
    pane().Selection->Start(line, from);
    *pane().Cursor = {line, to};
  }
  std::pair<int, int> cursor() { return {pane().Cursor->Line, pane().Cursor->Col}; }
  // Null when nothing is open or the top overlay is of another type, so a test can also use it to
  // show that no find bar is on top.
  std::shared_ptr<AppFindBar> findBar() {
    return std::dynamic_pointer_cast<AppFindBar>(app.Root->TopOverlayWidget());
  }
  std::shared_ptr<AppReplaceBar> replaceBar() {
    return std::dynamic_pointer_cast<AppReplaceBar>(app.Root->TopOverlayWidget());
  }
};

TEST(FindBars, TheSelectionBecomesTheQueryWithoutMovingTheCursor) {
  Find w;
  w.tab("a.txt", "one two one\nthree one");
  w.select(0, 4, 7);
  w.key(kCtrlF);
  auto bar = w.findBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->Query(), "two");
  EXPECT_EQ(w.pane().SearchMatches.size(), 1u);
  EXPECT_EQ(w.cursor(), std::make_pair(0, 7));
  EXPECT_TRUE(w.pane().Selection->Active);

  // The press hands the focus back to the editor while the bar stays open, so the next Ctrl+F has
  // to refill the same bar instead of opening a second one.
  w.app.Root->HandleEvent(widgets::testing::Mouse(1, 20, tui::ButtonPrimary));  // outside the bar
  w.select(0, 0, 3);
  w.key(kCtrlF);
  EXPECT_EQ(bar->Query(), "one");
  EXPECT_EQ(w.pane().SearchMatches.size(), 3u);
  EXPECT_EQ(w.cursor(), std::make_pair(0, 3));
  EXPECT_TRUE(bar->IsFocused());

  // Two lines never become a query.
  w.pane().Selection->Start(0, 8);
  *w.pane().Cursor = {1, 2};
  w.key(kCtrlF);
  EXPECT_EQ(bar->Query(), "one");
  EXPECT_EQ(w.app.Root->Overlays.size(), 1u);
}

// The bars share their hits with the pane that draws them: one list, however many.
TEST(FindBars, TheBarsAndThePaneHoldOneListOfHits) {
  Find w;
  w.tab("a.txt", "one two one\nthree one");
  w.select(0, 0, 3);
  w.key(kCtrlF);
  auto find = w.findBar();
  ASSERT_TRUE(find);
  ASSERT_EQ(w.pane().SearchMatches.size(), 3u);
  // Iterators are compared, not contents: a copy holding the same three hits would fail here.
  EXPECT_EQ(find->bar().Matches.begin(), w.pane().SearchMatches.begin());
  w.key(kCtrlR);
  auto rep = w.replaceBar();
  ASSERT_TRUE(rep);
  ASSERT_EQ(rep->Matches.size(), 3u);
  EXPECT_EQ(rep->Matches.begin(), w.pane().SearchMatches.begin());
}

TEST(FindBars, ReplaceBarJumpsToItsFirstHitUnlessTheDocumentIsReadOnly) {
  Find w;
  w.tab("a.txt", "x one\none");
  w.select(1, 0, 3);
  w.key(kCtrlR);
  auto bar = w.replaceBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->Query(), "one");
  EXPECT_EQ(w.cursor(), std::make_pair(0, 2)) << "the first hit of the document";
  EXPECT_TRUE(w.group().find.query.empty()) << "the replace bar records no find session";
  bar->OnDismiss();

  Find ro;
  ro.tab("b.txt", "one").ReadOnly = true;
  ro.select(0, 0, 3);
  ro.key(kCtrlR);
  ASSERT_TRUE(ro.replaceBar());
  // The bar still opens, but the selected "one" is not taken over as its query.
  EXPECT_EQ(ro.replaceBar()->Query(), "");
}

TEST(FindBars, ADiffTabGetsTheDiffViewsFindBar) {
  Find w;
  auto dv = testing::OpenThreeHunks(w);
  w.key(kCtrlF);
  auto bar = w.findBar();
  ASSERT_TRUE(bar);
  EXPECT_FALSE(bar->OnToggleReplace) << "the diff bar has no replace bar";
  EXPECT_TRUE(dv->OnRecompute);
  bar->Input().SetText("line 20");
  EXPECT_FALSE(dv->SearchMatchesRight.empty());
}

TEST(FindBars, AnInvalidExpressionIsReportedAndClearsTheHighlights) {
  Find w;
  w.tab("a.txt", "a (b)");
  w.key(kCtrlF);
  auto bar = w.findBar();
  ASSERT_TRUE(bar);
  w.key(Char("b"));
  EXPECT_EQ(w.pane().SearchMatches.size(), 1u);
  w.key(Key(tui::KeyBackspace2));
  // Alt+R switches to regular expressions. It has to come before the parenthesis, which as plain
  // text would simply match the one in "a (b)".
  w.key(Char("r", tui::ModAlt));
  w.key(Char("("));
  // The case option is off, so the pattern is compiled with the (?i) flag in front and the message
  // quotes that flag too.
  EXPECT_EQ(w.app.Status.Notification, "Invalid regex: error parsing regexp: missing closing ): `(?i)(`");
  EXPECT_TRUE(w.pane().SearchMatches.empty());
  EXPECT_TRUE(w.pane().SearchQuery.empty());
  EXPECT_EQ(w.app.Status.NotifyLevel, view::NotifyWarning);
  // Completing the expression takes its warning away, but not a newer message.
  w.key(Char("b"));
  // The pattern is now "(b", still unfinished, so the warning is showing when this message takes
  // its place.
  w.app.statusMessage("saved", view::NotifyInfo);
  w.key(Char(")"));
  EXPECT_EQ(w.pane().SearchMatches.size(), 1u);
  EXPECT_EQ(w.app.Status.Notification, "saved");
  w.key(Key(tui::KeyBackspace2));
  EXPECT_EQ(w.app.Status.Notification.rfind("Invalid regex: ", 0), 0u);
  w.key(Char(")"));
  EXPECT_EQ(w.app.Status.Notification, "");
}

TEST(FindBars, EscapeOnTheFindBarKeepsFindNextGoing) {
  Find w;
  w.tab("a.txt", "one two one\nthree one");
  w.key(kCtrlF);
  for (const char* c : {"o", "n", "e"}) w.key(Char(c));
  w.key(Key(tui::KeyEnter));
  EXPECT_EQ(w.cursor(), std::make_pair(0, 8));
  w.key(Key(tui::KeyEsc));
  EXPECT_FALSE(w.app.Root->HasOverlay());
  EXPECT_TRUE(w.pane().SearchMatches.empty()) << "the highlights go with the bar";
  // The stored session survives though the pane's hits are gone: after (0, 8) comes the third hit.
  w.key(kF3);
  EXPECT_EQ(w.cursor(), std::make_pair(1, 6));

  Find r;
  r.tab("a.txt", "one two one");
  r.key(kCtrlR);
  for (const char* c : {"o", "n", "e"}) r.key(Char(c));
  r.key(Key(tui::KeyEsc));
  *r.pane().Cursor = {0, 5};
  // A stored session would have moved the cursor on to column 8.
  r.key(kF3);
  EXPECT_EQ(r.cursor(), std::make_pair(0, 5)) << "the replace bar leaves no session behind";
}

// With a bar open, Find Next and Find Previous step the bar itself, so its count and
// its own arrows go on from the hit the editor shows.
TEST(FindBars, FindNextAndPreviousStepTheOpenBar) {
  Find w;
  w.tab("a.txt", "one two one\nthree one");
  w.key(kCtrlF);
  for (const char* c : {"o", "n", "e"}) w.key(Char(c));
  auto bar = w.findBar();
  ASSERT_TRUE(bar);
  w.key(kF3);
  EXPECT_EQ(bar->CurrentMatch(), 1);
  EXPECT_EQ(w.cursor(), std::make_pair(0, 8));
  // From hit 1 back to 0, then past the start to the last hit, 2.
  w.key(kShiftF3);
  w.key(kShiftF3);
  EXPECT_EQ(bar->CurrentMatch(), 2);
  EXPECT_EQ(w.cursor(), std::make_pair(1, 6));
  w.key(Key(tui::KeyEnter));
  EXPECT_EQ(w.cursor(), std::make_pair(0, 0));

  Find r;
  r.tab("a.txt", "one two one");
  r.key(kCtrlR);
  for (const char* c : {"o", "n", "e"}) r.key(Char(c));
  auto rb = r.replaceBar();
  ASSERT_TRUE(rb);
  // A focused replace bar keeps every key; after a press in the editor F3 reaches it.
  r.app.Root->HandleEvent(widgets::testing::Mouse(1, 20, tui::ButtonPrimary));
  r.key(kF3);
  EXPECT_EQ(rb->CurrentMatch(), 1);
  EXPECT_EQ(r.cursor(), std::make_pair(0, 8));
}

TEST(FindBars, NothingOpensOverADialog) {
  Find w;
  w.tab("a.txt", "one");
  w.app.ShowConfirmDialogEx("Sure?", "Sure?", {"Yes"}, {[] {}});
  const auto overlays = w.app.Root->Overlays.size();
  w.key(kCtrlF);
  // The commands are run by id as well, so the refusal does not rest on the dialog keeping the key
  // to itself.
  w.run("search.find");
  w.run("search.replace");
  EXPECT_EQ(w.app.Root->Overlays.size(), overlays);
  EXPECT_FALSE(w.findBar());
}

TEST(FindBars, SwitchingCarriesQueryOptionsAndCurrentHit) {
  Find w;
  w.tab("a.txt", "A a A a");
  w.key(kCtrlF);
  for (const char* c : {"a"}) w.key(Char(c));
  // Alt+C makes the search case-sensitive: of the four hits in "A a A a" only the two lower-case
  // ones stay, at columns 2 and 6.
  w.key(Char("c", tui::ModAlt));
  w.key(Key(tui::KeyEnter));
  auto find = w.findBar();
  ASSERT_TRUE(find);
  EXPECT_EQ(find->CurrentMatch(), 1);

  w.key(kCtrlR);
  auto rep = w.replaceBar();
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->Query(), "a");
  EXPECT_TRUE(rep->Options.CaseSensitive);
  EXPECT_EQ(rep->CurrentMatch(), 1);
  EXPECT_EQ(rep->Matches.size(), 2u);
  EXPECT_EQ(w.app.Root->Overlays.size(), 1u);

  w.run("search.find");
  ASSERT_EQ(w.findBar(), find) << "the pair's find bar comes back";
  EXPECT_EQ(find->Query(), "a");
  EXPECT_TRUE(find->Options.CaseSensitive);
  EXPECT_EQ(find->CurrentMatch(), 1);
  EXPECT_EQ(w.pane().SearchActive, 1);
  EXPECT_EQ(w.app.Root->Overlays.size(), 1u);
}

// Edits refresh the hits once, 150 ms after the last one; F3 right after an edit uses
// the fresh hits.
TEST(FindBars, EditsRefreshTheHitsOnceAfterAPause) {
  Find w;
  auto clock = std::make_shared<asynctask::testing::ManualClock>();
  std::deque<std::function<void()>> delivered;
  w.app.tasks.clock = clock;
  // This runs the job at once on the calling thread, while post below only queues its callback, so
  // the test decides when a result is delivered.
  w.app.tasks.run = [](std::function<void()> job) { job(); };
  w.app.tasks.post = [&](std::function<void()> fn) {
    delivered.push_back(std::move(fn));
    return base::Error{};
  };
  w.tab("a.txt", "one\none");
  w.key(kCtrlF);
  for (const char* c : {"o", "n", "e"}) w.key(Char(c));
  auto bar = w.findBar();
  ASSERT_EQ(bar->bar().Matches.size(), 2u);
  int searches = 0;
  auto inner = bar->OnSearch;
  // Counts the searches and still passes them on. It is installed after the query was typed, so
  // those searches are not counted.
  bar->OnSearch = [&](const std::string& q, const ui::SearchOptions& o) {
    ++searches;
    return inner(q, o);
  };

  // PlaceCursor counts from one: (2, 4) is the end of the second line.
  w.group().PlaceCursor(2, 4);
  // Each round edits and schedules again before 150 ms have passed, so the wait starts over. At
  // the end 300 ms have gone by, but only 100 since the last edit.
  for (int i = 0; i < 3; ++i) {
    w.group().PasteText(" one");
    w.app.hooks.scheduleFindRefresh();
    clock->Advance(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(delivered.empty());
  clock->Advance(std::chrono::milliseconds(50));
  ASSERT_EQ(delivered.size(), 1u);
  delivered.front()();
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(bar->bar().Matches.size(), 5u);
  EXPECT_EQ(w.pane().SearchMatches.size(), 5u);

  // F3 before the delayed refresh: the hits are made fresh first, so the next hit is
  // one the edit added.
  w.group().PlaceCursor(1, 1);
  w.group().PasteText("one one ");
  w.app.hooks.scheduleFindRefresh();
  // The clock has not moved since this edit. The two pasted hits lie at columns 0 and 4 of the
  // first line, so stepping from hit 0 ends at column 4.
  w.key(kF3);
  EXPECT_EQ(bar->bar().Matches.size(), 7u);
  EXPECT_EQ(w.cursor(), std::make_pair(0, 4));
  EXPECT_FALSE(w.app.findStale);
}

TEST(SearchCommands, PanelRowsExpandCollapseAndClear) {
  Find w;
  w.tab("a.txt", "x");
  auto& s = w.app.Search = ui::NewSearchWidget();
  s->Input->SetText("x");
  // Stops a search that the new text may have set off, so that it cannot replace the groups filled
  // in by hand below.
  s->cancelSearch();
  ui::SearchFileGroup g{"/w/a", "/w/a", "a", {{"/w/a", 1, 0, 1, "x"}, {"/w/a", 2, 0, 1, "x"}}};
  s->Groups = {g, g};
  s->rebuildFlatList();
  s->Selected = 3;
  s->ScrollTop = 1;
  w.run("search.collapseAll");
  // Only the two file rows are left; expanded, each adds its two matches, which makes six.
  EXPECT_EQ(s->FlatList.size(), 2u);
  EXPECT_EQ(s->Selected, 3);
  EXPECT_EQ(s->ScrollTop, 1);
  w.run("search.expandAll");
  EXPECT_EQ(s->FlatList.size(), 6u);
  EXPECT_EQ(s->Selected, 3);

  // Gives the editor a hit of its own, since search.clear must empty both the panel and the pane's
  // highlights.
  w.group().SetSearch("x", {}, {{0, 0, 1}});
  w.run("search.clear");
  EXPECT_EQ(s->Input->Text(), "");
  EXPECT_TRUE(s->Groups.empty());
  EXPECT_TRUE(s->FlatList.empty());
  EXPECT_EQ(s->Selected, 0);
  EXPECT_EQ(s->ScrollTop, 0);
  EXPECT_TRUE(w.pane().SearchMatches.empty());
}

TEST(SearchCommands, Registered) {
  Find w;
  testing::ExpectRecords(
      w.reg, {
                 {"search.find", "Find", {"search", "find", "locate"}},
                 {"search.findNext", "Find Next", {"search", "find"}},
                 {"search.findPrev", "Find Previous", {"search", "find"}},
                 {"search.clearFind", "Clear Find Highlights", {"search", "find"}},
                 {"search.replace", "Find and Replace", {"search", "find", "replace", "substitute"}},
                 {"search.expandAll", "Expand All Search Results", {"search"}},
                 {"search.collapseAll", "Collapse All Search Results", {"search"}},
                 {"search.clear", "Clear Search Results", {"search"}},
             });
  // Registering the commands also installs the factory through which the app makes its find bars.
  EXPECT_TRUE(w.app.newFindBarWidget);
  EXPECT_TRUE(std::dynamic_pointer_cast<AppFindBar>(w.app.newFindBarWidget()->Widget()));
}

}  // namespace
}  // namespace zuv::app
