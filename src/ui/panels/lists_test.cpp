/*
 * Drives both lists through their public methods and checks what they draw and where they
 * navigate. Drawing tests render into a VirtualSurface and read back row text and cell styles by
 * column, so they depend on the exact row layout. Navigation tests send key and mouse events and
 * record the OnNavigate arguments in a Place, whose -1 defaults cannot be mistaken for a real
 * 0-based position.
 */
#include "ui/panels/lists.h"

#include <gtest/gtest.h>

#include "widgets/surface.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using widgets::testing::Key;
using widgets::testing::Mouse;

struct Place {
  std::string file;
  int64_t line = -1, col = -1;
};

TEST(ProblemsList, RowsShowSeverityLocationAndMessage) {
  struct Case {
    int severity;
    const char* letter;
    // Severities 0 and 5 have no case of their own and must come out as errors, just as 1 does.
    term::Style style;
  } cases[] = {{0, "E", 61}, {1, "E", 61}, {2, "W", 62}, {3, "I", 58}, {4, "H", 58}, {5, "E", 61}};
  for (const auto& c : cases) {
    auto w = NewProblemsWidget();
    w->SetRect({0, 0, 40, 3});
    w->SetItems({{"/src/dir/main.c", 11, 4, static_cast<DiagnosticSeverity>(c.severity), "bad thing", "clang"},
                 {"/src/other.c", 0, 0, DiagnosticSeverity::Error, "second", ""}});
    w->Tree().SetSelectedIndex(1);  // the first row paints unselected
    widgets::VirtualSurface s(40, 3);
    w->Render(s);
    EXPECT_EQ(s.RowText(0).substr(0, 22), std::string(" ") + c.letter + " main.c:12 bad thing") << c.severity;
    EXPECT_EQ(s.CellAt(1, 0)->Style, c.style) << c.severity;
    EXPECT_EQ(s.CellAt(3, 0)->Style, 0) << c.severity;
    // The letter is in column 1 and the location starts in column 3. "main.c:12" is nine cells
    // long, so the message begins in column 13 after one blank.
    EXPECT_EQ(s.CellAt(13, 0)->Style, 58) << c.severity;
    // The selected row keeps its letter's style; the rest is the selection's.
    EXPECT_EQ(s.CellAt(1, 1)->Style, 61) << c.severity;
    EXPECT_EQ(s.CellAt(3, 1)->Style, 5) << c.severity;
    EXPECT_EQ(s.CellAt(15, 1)->Style, 5) << c.severity;
  }
  EXPECT_EQ(NewProblemsWidget()->Tree().FlatList().size(), 0u);
}

TEST(ProblemsList, ANarrowRowDropsTheMessageFirst) {
  auto w = NewProblemsWidget();
  // The location fills columns 3 to 11, the last of the twelve, so the message would start outside
  // the row.
  w->SetRect({0, 0, 12, 1});
  w->SetItems({{"/src/main.c", 11, 0, DiagnosticSeverity::Warning, "message", ""}});
  widgets::VirtualSurface s(12, 1);
  w->Render(s);
  EXPECT_EQ(s.RowText(0), " W main.c:12") << "no room for the message";
}

TEST(ProblemsList, AMessageOfSeveralLinesShowsOnOneRow) {
  auto w = NewProblemsWidget();
  w->SetRect({0, 0, 60, 1});
  // The double line break and the tab must each shrink to one space, and the closing "\r\n" must
  // add nothing.
  w->SetItems({{"/src/main.c", 0, 0, DiagnosticSeverity::Error, "use of x\n\nmain.c:3: note:\tdeclared here\r\n", ""}});
  widgets::VirtualSurface s(60, 1);
  w->Render(s);
  EXPECT_EQ(s.RowText(0).substr(0, 50), " E main.c:1 use of x main.c:3: note: declared here");
}

TEST(ProblemsList, ActivatingARowNavigatesToItsPlace) {
  auto w = NewProblemsWidget();
  w->SetRect({0, 0, 40, 3});
  w->SetFocused(true);
  Place got;
  w->OnNavigate = [&](const std::string& f, int64_t l, int64_t c) { got = {f, l, c}; };
  w->SetItems({{"/a.c", 1, 2, DiagnosticSeverity::Error, "one", ""}, {"/b.c", 9, 3, DiagnosticSeverity::Error, "two", ""}});
  EXPECT_EQ(w->Tree().FlatList().at(1)->ID, "/b.c:9:3");
  w->HandleEvent(Key(tui::KeyDown));
  EXPECT_EQ(w->HandleEvent(Key(tui::KeyEnter)), widgets::EventHandled);
  EXPECT_EQ(got.file, "/b.c");
  EXPECT_EQ(got.line, 9);
  EXPECT_EQ(got.col, 3);
}

TEST(ReferencesList, DrawsRowsOrTheEmptyText) {
  ReferencesWidget w;
  w.SetRect({0, 0, 30, 3});
  widgets::VirtualSurface empty(30, 3);
  w.Render(empty);
  EXPECT_EQ(empty.RowText(0).substr(0, 14), " No references");
  EXPECT_EQ(empty.CellAt(1, 0)->Style, 58);

  w.Items = {{"/src/main.c", 11, 4, "  call(x);"}, {"/src/lib.c", 0, 0, "int call(int v) { return v; }"}};
  widgets::VirtualSurface s(30, 3);
  w.Render(s);
  EXPECT_EQ(s.RowText(0).substr(0, 22), " main.c:12:5   call(x)");
  EXPECT_EQ(s.CellAt(1, 0)->Style, 5);
  EXPECT_EQ(s.CellAt(1, 1)->Style, 0);
  EXPECT_EQ(s.CellAt(12, 1)->Style, 58);
  // The text starts in column 11 and is 29 characters long, so it would run past column 29 if
  // Render did not stop it one column short.
  const term::Cell* last = s.CellAt(29, 1);
  EXPECT_TRUE(last->Text.empty() && (last->Ch == U' ' || last->Ch == 0)) << "the last column stays blank";
}

TEST(ReferencesList, ClicksAndKeysNavigate) {
  ReferencesWidget w;
  w.SetRect({0, 10, 30, 2});
  std::vector<Place> got;
  w.OnNavigate = [&](const std::string& f, int64_t l, int64_t c) { got.push_back({f, l, c}); };
  for (int i = 0; i < 5; i++) w.Items.push_back({"/f" + std::to_string(i), i, i, "text"});

  // The list starts at screen row 10, so a click on row 11 means item 1.
  EXPECT_EQ(w.HandleEvent(Mouse(3, 11, tui::ButtonPrimary)), widgets::EventHandled);
  ASSERT_EQ(got.size(), 1u) << "one click opens the place";
  EXPECT_EQ(got[0].file, "/f1");
  EXPECT_EQ(w.selected, 1);

  w.HandleEvent(Key(tui::KeyDown));
  w.HandleEvent(Key(tui::KeyDown));
  w.HandleEvent(Key(tui::KeyDown));
  // Three presses already reach item 4 from item 1; this fourth one must change nothing.
  w.HandleEvent(Key(tui::KeyDown));
  EXPECT_EQ(w.selected, 4) << "no wrap-around";
  widgets::VirtualSurface s(30, 2);
  w.Render(s);
  // Two rows are visible, so showing item 4 at the bottom puts item 3 at the top.
  EXPECT_EQ(w.scrollTop, 3) << "the view follows the selection";
  EXPECT_EQ(w.HandleEvent(Key(tui::KeyEnter)), widgets::EventHandled);
  EXPECT_EQ(got.back().file, "/f4");

  // The wheel moves the view away only until the next draw.
  w.HandleEvent(Mouse(3, 10, tui::WheelUp));
  w.HandleEvent(Mouse(3, 10, tui::WheelUp));
  EXPECT_EQ(w.scrollTop, 1);
  w.Render(s);
  EXPECT_EQ(w.scrollTop, 3);

  // Below the last row: not handled.
  w.Items.resize(1);
  w.scrollTop = 0;
  // With one item left, screen row 11 maps to index 1, which is past the end.
  EXPECT_EQ(w.HandleEvent(Mouse(3, 11, tui::ButtonPrimary)), widgets::EventNotHandled);
  EXPECT_EQ(w.HandleEvent(Key(tui::KeyLeft)), widgets::EventNotHandled);
}

}  // namespace
}  // namespace zuv::ui
