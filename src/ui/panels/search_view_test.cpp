/*
 * Checks what the search panel draws and how it answers keys and the mouse. A test sets the
 * panel's state directly, through fill or through ApplyBatch, draws it to a screen of fixed size,
 * and compares row texts and cell styles. It then sends events and reads the selection, scroll
 * offset, focus or callbacks. Order matters: cancelSearch follows setting the query so no search
 * is pending, and a draw comes before most clicks on results because it records where the list
 * starts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/panels/search_widget.h"
#include "ui/panels/testing_search_test.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using widgets::testing::Char;
using widgets::testing::Key;
using widgets::testing::Mouse;

using ::testing::ElementsAre;

// s followed by spaces up to n cells (every character here takes one cell).
std::string padded(const std::string& s, size_t n) {
  // Counts characters, not bytes, so the glyphs outside ASCII take one cell each; the check on n
  // keeps the unsigned subtraction from wrapping.
  size_t cells = widgets::DecodeRunes(s).size();
  return s + std::string(n > cells ? n - cells : 0, ' ');
}

std::string rule(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "\u2500";
  return out;
}

search::Match hit(const std::string& path, int64_t line, int64_t start, int64_t end,
                  const std::string& text) {
  return {path, line, start, end, text};
}

// Results as a finished search left them: n files of k hits each, a query set.
void fill(SearchPanel& p, int files, int hitsEach) {
  p.w->Input->SetText("x");
  // Clears debouncing and Searching, so no "searching" line pushes the results down a row.
  p.w->cancelSearch();
  p.w->Groups.clear();
  for (int f = 0; f < files; ++f) {
    std::string path = "/w/f" + std::to_string(f) + ".txt";
    SearchFileGroup g{path, path, "f" + std::to_string(f) + ".txt", {}};
    for (int i = 1; i <= hitsEach; ++i) g.Matches.push_back(hit(path, i, 0, 1, "x" + std::to_string(i)));
    p.w->Groups.push_back(g);
  }
  // Groups was filled directly, so the rows have to be derived from it here.
  p.w->rebuildFlatList();
}

TEST(SearchView, TinyPanels) {
  SearchPanel p("");
  auto one = p.screen(20, 1);
  EXPECT_THAT(one, ElementsAre(std::string(20, ' ')));
  auto two = p.screen(20, 2);
  // 14 cells of field and 6 of option buttons make up the 20 columns.
  EXPECT_EQ(two[0], padded(" \u276F Search", 14) + "Aa .* ");
  EXPECT_EQ(p.surface->CellAt(1, 0)->Style, 72);
  EXPECT_EQ(two[1], rule(17) + " \u2039 ");
}

TEST(SearchView, ResultRowsAndTotals) {
  SearchPanel p("/w");
  p.w->Input->SetText("hello");
  p.w->cancelSearch();
  // The batch must carry the generation as it stands after cancelSearch, which raises it;
  // ApplyBatch drops any other.
  p.w->ApplyBatch({p.w->searchGen,
                   {{"/w/a.txt", "/w/a.txt", "a.txt", {hit("/w/a.txt", 1, 0, 5, "hello world")}},
                    {"/w/b.txt", "/w/b.txt", "b.txt", {hit("/w/b.txt", 1, 4, 9, "say hello")}}},
                   true,
                   "",
                   {}});
  auto rows = p.screen(30, 9);
  EXPECT_EQ(rows[2], padded("2 results in 2 files", 30));
  EXPECT_EQ(rows[4], padded("\u2304 a.txt (1)", 30));
  EXPECT_EQ(rows[5], padded("  1: hello world", 30));
  EXPECT_EQ(rows[6], padded("\u2304 b.txt (1)", 30));
  EXPECT_EQ(rows[7], padded("  1: say hello", 30));
  EXPECT_EQ(p.w->resultStartY, 4);
  EXPECT_EQ(p.surface->CellAt(0, 4)->Style, 5) << "the selected row";
  // The prefix "  1: " takes five cells, so bytes 0 to 5 of the text light up columns 5 to 9 and
  // column 10 is plain again.
  EXPECT_EQ(p.surface->CellAt(5, 5)->Style, 14);
  EXPECT_EQ(p.surface->CellAt(10, 5)->Style, 0);
  EXPECT_EQ(p.surface->CellAt(2, 5)->Style, 58);
  // "hello" starts at byte 4 of "say hello", which is column 5 + 4.
  EXPECT_EQ(p.surface->CellAt(9, 7)->Style, 14);
}

TEST(SearchView, MatchRowsShowTheLineFromItsFirstNonBlankWithoutScrolling) {
  SearchPanel p("/w");
  std::string longLine(199, 'a');
  p.w->Input->SetText("x");
  p.w->cancelSearch();
  // The first hit starts at byte 3, right after the two tabs and the space that are not drawn. The
  // second sits at byte 199, far beyond 80 columns.
  p.w->Groups = {{"/w/a",
                  "/w/a",
                  "a",
                  {hit("/w/a", 12, 3, 5, "\t\t hit\trest"), hit("/w/a", 2, 199, 200, longLine + "x")}}};
  p.w->rebuildFlatList();
  auto rows = p.screen(80, 8);
  EXPECT_EQ(rows[5].substr(0, 18), "  12: hit rest    ");
  for (int64_t x = 0; x < 80; ++x) {
    // Six cells of prefix put bytes 3 and 4 on columns 6 and 7.
    const bool inHit = x >= 6 && x < 8;
    EXPECT_EQ(p.surface->CellAt(x, 5)->Style == 14, inHit) << x;
    EXPECT_NE(p.surface->CellAt(x, 6)->Style, 14) << "the hit past the width shows nowhere, column " << x;
  }
  EXPECT_EQ(rows[6].substr(0, 10), "  2: aaaaa");
}

TEST(SearchView, ClickOnTheToggleBeforeTheFirstDrawInReplaceMode) {
  SearchPanel p("");
  p.w->SetReplaceMode(true);
  // Nothing is drawn yet, so the width comes from the rectangle and the toggle is expected at
  // columns 27 to 29 of row 3, below the query, a rule and the replacement field.
  p.w->SetRect({0, 0, 30, 20});
  EXPECT_EQ(p.w->HandleEvent(Mouse(28, 3, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_TRUE(p.w->showFilters);
  auto rows = p.screen(30, 20);
  EXPECT_TRUE(rows[4].starts_with(" \u276F files to include")) << rows[4];
  EXPECT_TRUE(rows[6].starts_with(" \u276F files to exclude")) << rows[6];
}

TEST(SearchView, TabCyclesTheVisibleFields) {
  SearchPanel p("");
  p.w->SetReplaceMode(true);
  p.w->showFilters = true;
  std::vector<widgets::InputWidget*> seen;
  // Reads the field before each Tab, so the push after the loop shows the wrap back to the query.
  for (int i = 0; i < 4; ++i) {
    seen.push_back(&p.w->FocusedInput());
    EXPECT_EQ(p.w->HandleEvent(Key(tui::KeyTab)), widgets::EventHandled);
  }
  seen.push_back(&p.w->FocusedInput());
  const auto order = std::vector<widgets::InputWidget*>{
      p.w->Input.get(), p.w->ReplaceInput.get(), p.w->Include.get(), p.w->Exclude.get(), p.w->Input.get()};
  EXPECT_EQ(seen, order);
  // Focus is at index 0 again, so going back wraps to the last field.
  p.w->HandleEvent(Key(tui::KeyBacktab));
  EXPECT_EQ(&p.w->FocusedInput(), p.w->Exclude.get());
  EXPECT_TRUE(p.w->Exclude->IsFocused());
  EXPECT_FALSE(p.w->Input->IsFocused());
  // Typing goes to the focused field.
  p.w->HandleEvent(Char("v"));
  EXPECT_EQ(p.w->Exclude->Text(), "v");
}

TEST(SearchView, WheelStopsFiveRowsBeforeTheEnd) {
  SearchPanel p("");
  fill(p, 2, 5);  // 12 rows
  ASSERT_EQ(p.w->FlatList.size(), 12u);
  p.screen(30, 10);
  // The offset runs 3, 6, 7, 7, 7: the third step is cut short at 12 - 5.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.w->HandleEvent(Mouse(3, 6, tui::WheelDown)), widgets::EventHandled);
  EXPECT_EQ(p.w->ScrollTop, 7);
  // A wheel scroll that hides the selection survives the next draw.
  p.screen(30, 10);
  EXPECT_EQ(p.w->ScrollTop, 7);
  p.w->HandleEvent(Mouse(3, 6, tui::WheelUp));
  EXPECT_EQ(p.w->ScrollTop, 4);
}

TEST(SearchView, MovingTheSelectionScrollsIt) {
  SearchPanel p("");
  fill(p, 1, 5);
  p.screen(30, 7);  // results from row 4: three visible
  // Row 3 is the first below the three visible ones, so the next draw scrolls by exactly one.
  for (int i = 0; i < 3; ++i) p.w->HandleEvent(Key(tui::KeyDown));
  p.screen(30, 7);
  EXPECT_EQ(p.w->Selected, 3);
  EXPECT_EQ(p.w->ScrollTop, 1);
  // A click on the totals line selects nothing.
  EXPECT_EQ(p.w->HandleEvent(Mouse(3, 2, tui::ButtonPrimary)), widgets::EventNotHandled);
  EXPECT_EQ(p.w->Selected, 3);
  // Below the last row is still the list's.
  p.w->HandleEvent(Key(tui::KeyUp));
  EXPECT_EQ(p.w->Selected, 2);
}

TEST(SearchView, EscapeIsTheWorkbenchsUnlessAReplaceIsPending) {
  SearchPanel p("");
  EXPECT_EQ(p.w->HandleEvent(Key(tui::KeyEsc)), widgets::EventNotHandled);
  int cancels = 0;
  p.w->OnCancelReplace = [&] { ++cancels; };
  // Marking a replace as pending does not call OnCancelReplace, so the single cancel counted below
  // comes from Escape.
  p.w->SetReplacementPending(true);
  EXPECT_EQ(p.w->ReplaceInput->Actions[0].Label, "Cancel");
  EXPECT_EQ(p.w->HandleEvent(Key(tui::KeyEsc)), widgets::EventHandled);
  EXPECT_FALSE(p.w->replacing);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(p.w->ReplaceInput->Actions[0].Label, "\u27F3 All");
}

TEST(SearchView, ActivatingRows) {
  SearchPanel p("");
  fill(p, 2, 1);
  std::vector<std::string> opened, previewed;
  p.w->OnOpenMatch = [&](const std::string& path, int64_t line, int64_t col) {
    opened.push_back(path + ":" + std::to_string(line) + ":" + std::to_string(col));
  };
  p.w->OnPreview = [&](const std::string& path, const std::vector<search::Match>&, const std::string& repl,
                       const SearchOptions&) { previewed.push_back(path + "=" + repl); };
  p.screen(30, 10);
  // A click on a file row folds it; Enter on a match row opens it.
  EXPECT_EQ(p.w->HandleEvent(Mouse(5, 4, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_FALSE(p.w->Groups[0].Expanded);
  EXPECT_EQ(p.w->FlatList.size(), 3u);
  // With the first file folded the rows are f0, f1 and the match of f1, so index 2 is that match.
  p.w->Selected = 2;
  p.w->HandleEvent(Key(tui::KeyEnter));
  EXPECT_THAT(opened, ElementsAre("/w/f1.txt:1:0"));

  // In replace mode without a replacement a file row still folds; with one it previews.
  p.w->SetReplaceMode(true);
  p.screen(30, 12);
  // Read after the redraw, because the replacement field and its rule move the list down two rows.
  const int64_t fileRow = p.w->resultStartY;
  p.w->HandleEvent(Mouse(5, static_cast<int>(fileRow), tui::ButtonPrimary));
  EXPECT_TRUE(p.w->Groups[0].Expanded);
  p.w->ReplaceInput->SetText("y");
  p.screen(30, 12);
  // Column 5 is clear of both buttons, so the preview comes from activating the row itself.
  p.w->HandleEvent(Mouse(5, static_cast<int>(fileRow), tui::ButtonPrimary));
  EXPECT_THAT(previewed, ElementsAre("/w/f0.txt=y"));
}

TEST(SearchView, PerFileButtonsInReplaceMode) {
  SearchPanel p("");
  fill(p, 1, 2);
  std::vector<SearchReplaceRequest> asked;
  int previews = 0;
  p.w->OnReplaceRequest = [&](const SearchReplaceRequest& r) { asked.push_back(r); };
  p.w->OnPreview = [&](const std::string&, const std::vector<search::Match>&, const std::string&,
                       const SearchOptions&) { ++previews; };
  p.w->SetReplaceMode(true);
  p.w->ReplaceInput->SetText("y");
  auto rows = p.screen(30, 10);
  const int y = static_cast<int>(p.w->resultStartY);
  // The glyphs stand in columns 26 and 28, and the last column stays blank.
  EXPECT_EQ(rows[static_cast<size_t>(y)], padded("\u2304 f0.txt (2)", 26) + "\u2299 \u27F3 ");
  p.w->HandleEvent(Mouse(28, y, tui::ButtonPrimary));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].AllFiles);
  // Column 25 is the blank cell left of the preview glyph, which belongs to the button as well.
  p.w->HandleEvent(Mouse(25, y, tui::ButtonPrimary));
  EXPECT_EQ(previews, 1);
}

}  // namespace
}  // namespace zuv::ui
