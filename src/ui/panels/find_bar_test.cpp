#include "ui/panels/find_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/panels/testing_find_bar_test.h"
#include "widgets/surface.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using widgets::testing::Char;
using widgets::testing::Key;
using widgets::testing::Mouse;

struct Bar : HostedBar<FindBarWidget> {
  explicit Bar(std::vector<std::string> l = {}) : HostedBar(NewFindBarWidget(), std::move(l)) {}
  std::string draw(int64_t width, int64_t height = 10) {
    widgets::VirtualSurface s(width, height);
    w->SetRect({0, 0, width, height});
    w->Render(s);
    // Row 5 is the query row: the frame starts at row 4 and its top border takes one line. With
    // the rect at 0, 0, screen and drawing-area cells agree.
    return s.RowText(5);
  }
};

TEST(FindBar, CountAndArrowsFollowTheHits) {
  struct Case {
    std::string query;
    int64_t current;
    std::string tail;  // the end of the query row, up to the right border
  } cases[] = {
      {"", 0, "Aa .*  \u2715 \u2502"},
      {"zz", 0, " 0/0 \u2715 \u2502"},
      {"a", 1, " 2/3 \u25B2 \u25BC \u2715 \u2502"},
  };
  for (const auto& c : cases) {
    Bar b({"a a", "a"});
    b.w->Input->SetText(c.query);
    // Set after SetText, because that edit searches and puts Current back to 0.
    b.w->Current = c.current;
    const std::string row = b.draw(60);
    // The column right of the bar stays blank.
    ASSERT_GE(row.size(), c.tail.size() + 1);
    // Sizes here are bytes, not columns, which is enough to compare the end of the row; the extra
    // 1 is the blank column.
    EXPECT_EQ(row.substr(row.size() - c.tail.size() - 1), c.tail + " ") << "query \"" << c.query << "\"";
  }
}

TEST(FindBar, NarrowingDropsCountThenArrowsThenClose) {
  struct Case {
    int64_t width;
    bool count, arrows, close;
    int64_t field;
  } cases[] = {
      {60, true, true, true, 24},  {24, true, true, true, 4},    {23, false, true, true, 7},
      {19, false, false, true, 7}, {15, false, false, false, 6}, {9, false, false, false, 1},
  };
  // At width 24 the bar is 20 wide and 15 columns follow the toggle: 11 go to count, arrows and
  // close, 4 to the field. One column less drops the 4 cells of the count, so the field grows to
  // 7. At width 9 the bar is 5 wide and the field has a single column.
  for (const auto& c : cases) {
    Bar b({"one"});
    b.w->Input->SetText("one");
    const std::string row = b.draw(c.width);
    const auto& l = b.w->layout;
    EXPECT_EQ(row.find("1/1") != std::string::npos, c.count) << c.width << ": " << row;
    EXPECT_EQ(l.btnPrev.W > 0 && l.btnNext.W > 0, c.arrows) << c.width;
    EXPECT_EQ(l.btnClose.W > 0, c.close) << c.width;
    EXPECT_EQ(l.inputW, c.field) << c.width;
    // The inline toggles need 10 columns.
    EXPECT_EQ(row.find("Aa") != std::string::npos, c.field >= 10) << c.width << ": " << row;
  }
}

TEST(FindBar, FourColumnsCollapseTheBar) {
  Bar b({"x"});
  b.w->OnToggleReplace = [] {};
  b.w->Input->SetText("x");
  // The bar's width is 4 - 4 = 0, so even with a hit and a toggle nothing may be painted and no
  // button may have a region.
  widgets::VirtualSurface s(4, 10);
  b.w->Render(s);
  const auto& l = b.w->layout;
  EXPECT_EQ(l.barRect.W, 0);
  for (const auto& r : {l.btnToggle, l.btnPrev, l.btnNext, l.btnClose}) EXPECT_EQ(r.W, 0);
  for (int64_t y = 0; y < 10; ++y) EXPECT_EQ(s.RowText(y), "    ");
}

TEST(FindBar, ToggleColumnAndItsButton) {
  Bar b;
  b.draw(60);
  // 19 is the bar's left edge, 60 - 40 - 1; the border and three toggle columns make up the 4.
  EXPECT_EQ(b.w->layout.inputX, 19 + 4) << "the column is kept without a toggle";
  EXPECT_EQ(b.w->layout.btnToggle.W, 0);
  int toggled = 0;
  b.w->OnToggleReplace = [&] { ++toggled; };
  b.draw(60);
  const auto t = b.w->layout.btnToggle;
  ASSERT_GT(t.W, 0);
  EXPECT_EQ(b.w->HandleEvent(Mouse(static_cast<int>(t.X + t.W - 1), 5, tui::ButtonPrimary)),
            widgets::EventHandled);
  EXPECT_EQ(toggled, 1);
}

TEST(FindBar, EditingSearchesFromTheFirstHitAndRefreshKeepsTheIndexInRange) {
  Bar b({"ab ab ab ab ab ab ab ab"});
  b.w->Input->SetText("ab");
  ASSERT_EQ(b.w->Matches.size(), 8u);
  b.w->Current = 7;
  b.w->HandleEvent(Char("x"));
  EXPECT_EQ(b.w->Current, 0) << "a new query starts at the first hit";
  EXPECT_TRUE(b.w->Matches.empty());

  b.w->Input->SetText("ab");
  b.w->Current = 7;
  // The text changes without the bar being told, so index 7 lies past the 3 hits that Refresh
  // finds.
  b.lines = {"ab ab ab"};
  b.visited.clear();
  b.w->Refresh();
  EXPECT_EQ(b.w->Matches.size(), 3u);
  EXPECT_EQ(b.w->Current, 2);
  EXPECT_TRUE(b.visited.empty()) << "a refresh does not move the editor";

  b.w->Input->Config.OnChange = nullptr;  // empty the field without searching
  b.w->Input->SetText("");
  const int before = b.searches;
  b.w->Refresh();
  EXPECT_EQ(b.searches, before);
  EXPECT_EQ(b.w->Matches.size(), 3u) << "an empty query keeps the old list";
}

TEST(FindBar, KeysStepThroughHitsAndWrap) {
  Bar b({"x"});
  for (int k : {tui::KeyUp, tui::KeyDown, tui::KeyEnter})
    EXPECT_EQ(b.w->HandleEvent(Key(k)), widgets::EventHandled) << "without hits";
  EXPECT_TRUE(b.visited.empty());

  b.lines = {"a a a"};
  b.w->Input->SetText("a");
  b.visited.clear();
  b.w->HandleEvent(Key(tui::KeyEnter));
  b.w->HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(b.w->Current, 2);
  b.w->HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(b.w->Current, 0) << "Enter on the last hit wraps";
  b.w->HandleEvent(Key(tui::KeyEnter, "", tui::ModShift));
  EXPECT_EQ(b.w->Current, 2) << "Shift+Enter steps back";
  // The four steps visit hits 1, 2, 0 and 2; the visit made by SetText was cleared. Hit 2 is the
  // last "a", at offset 4.
  ASSERT_EQ(b.visited.size(), 4u);
  EXPECT_EQ(b.visited.back(), (FindMatch{0, 4, 1}));

  // Alt+C twice: the option comes back, two searches, the mark follows.
  const int before = b.searches;
  b.w->HandleEvent(Char("c", tui::ModAlt));
  b.draw(60);
  EXPECT_TRUE(b.w->Options.CaseSensitive);
  EXPECT_TRUE(b.w->Input->Actions[0].Active);
  b.w->HandleEvent(Char("c", tui::ModAlt));
  b.draw(60);
  EXPECT_FALSE(b.w->Input->Actions[0].Active);
  EXPECT_EQ(b.searches, before + 2);
  b.w->HandleEvent(Char("r", tui::ModAlt));
  EXPECT_TRUE(b.w->Options.UseRegex);
}

TEST(FindBar, PressesInsideFocusOutsideUnfocus) {
  Bar b({"x"});
  int dismissed = 0;
  b.w->OnDismiss = [&] { ++dismissed; };
  b.draw(60);
  const auto r = b.w->layout.barRect;
  EXPECT_EQ(b.w->HandleEvent(Mouse(2, 2, tui::ButtonPrimary)), widgets::EventNotHandled);
  EXPECT_FALSE(b.w->IsFocused());
  EXPECT_FALSE(b.w->CursorPosition().Show);
  EXPECT_EQ(b.w->HandleEvent(Char("a")), widgets::EventNotHandled) << "unfocused, only Escape is answered";
  EXPECT_EQ(b.w->Query(), "");

  // The bottom border row is inside the frame but holds nothing.
  EXPECT_EQ(b.w->HandleEvent(Mouse(static_cast<int>(r.X + 5), static_cast<int>(r.Y + 2), tui::ButtonPrimary)),
            widgets::EventHandled);
  EXPECT_TRUE(b.w->IsFocused());
  b.w->HandleEvent(Char("a"));
  EXPECT_EQ(b.w->Query(), "a");

  b.w->HandleEvent(Mouse(2, 2, tui::ButtonPrimary));
  // The press before this took the focus away, so Escape is shown to work on an unfocused bar.
  EXPECT_EQ(b.w->HandleEvent(Key(tui::KeyEsc)), widgets::EventHandled);
  EXPECT_EQ(dismissed, 1);
  b.draw(60);
  const auto close = b.w->layout.btnClose;
  // The bar is still unfocused, so one press on the close button is enough to dismiss it.
  b.w->HandleEvent(Mouse(static_cast<int>(close.X), static_cast<int>(close.Y), tui::ButtonPrimary));
  EXPECT_EQ(dismissed, 2);
}

}  // namespace
}  // namespace zuv::ui
