/*
 * Checks the log's trimming, painting, following and copying by adding lines and then reading
 * Lines, the tree's rows, drawn cells or the clipboard. Several tests rely on the newest line
 * being selected after AddLine, which holds while the widget is following. Expected columns come
 * from the fixed time and source that Line supplies.
 */
#include "ui/panels/output_widget.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/clipboard/clipboard.h"
#include "widgets/surface.h"

namespace zuv::ui {
namespace {

// "12:00:01 [notice]" takes 17 cells from column 1, so a message made here is drawn from column
// 19.
OutputLine Line(std::string msg, std::string level = "info") {
  return OutputLine{"12:00:01", "notice", std::move(level), std::move(msg)};
}

tui::KeyEvent OutputKey(int key, uint16_t mod = tui::ModNone, std::string text = "") {
  tui::KeyEvent k;
  k.key = key;
  k.mod = mod;
  k.text = std::move(text);
  return k;
}

TEST(OutputWidget, TrimsToTheNewestLinesWhileIdsKeepCounting) {
  auto w = NewOutputWidget();
  for (int i = 1; i <= 5000; i++) w->AddLine(Line(std::to_string(i)));
  EXPECT_EQ(w->Lines.size(), 5000u);
  w->AddLine(Line("5001"));
  ASSERT_EQ(w->Lines.size(), 4500u);
  EXPECT_EQ(w->Lines.front().Message, "502");
  EXPECT_EQ(w->Lines.back().Message, "5001");
  ASSERT_EQ(w->Tree().ItemCount(), 4500);
  // Messages count from 1 and IDs from 0, so message 502 carries output-501.
  EXPECT_EQ(w->Tree().FlatList().front()->ID, "output-501");
  EXPECT_EQ(w->Tree().FlatList().back()->ID, "output-5000");
  // Following the newest line.
  EXPECT_EQ(w->Tree().SelectedIndex(), 4499);

  // The next cut comes 501 lines later.
  for (int i = 5002; i <= 5501; i++) w->AddLine(Line(std::to_string(i)));
  // Another 500 lines on top of 4500 only reach the limit; the cut needs one more. It then drops
  // 501 again, moving the first message from 502 to 1003.
  EXPECT_EQ(w->Lines.size(), 5000u);
  w->AddLine(Line("5502"));
  EXPECT_EQ(w->Lines.size(), 4500u);
  EXPECT_EQ(w->Lines.front().Message, "1003");

  w->Clear();
  EXPECT_TRUE(w->Lines.empty());
  EXPECT_EQ(w->Tree().ItemCount(), 0);
  w->AddLine(Line("after"));
  // 5502 lines were added before Clear, using IDs 0 to 5501, so the count goes on from there.
  EXPECT_EQ(w->Tree().FlatList().front()->ID, "output-5502");
}

TEST(OutputWidget, LevelsPickTheMessageStyleAndThePrefixIsMuted) {
  struct Case {
    std::string level;
    // "WARN" gets the plain style because levels are compared exactly, including case.
    term::Style style;
  } cases[] = {{"info", 0}, {"warn", 62}, {"error", 61}, {"WARN", 0}, {"debug", 0}};
  for (const auto& tc : cases) {
    auto w = NewOutputWidget();
    w->SetRect({0, 0, 40, 3});
    w->AddLine(Line("hello", tc.level));
    w->AddLine(Line("last"));  // selected, so the first row paints unselected
    widgets::VirtualSurface s(40, 3);
    w->Render(s);
    EXPECT_EQ(s.RowText(0).substr(0, 25), " 12:00:01 [notice] hello ") << tc.level;
    EXPECT_EQ(s.CellAt(1, 0)->Style, 58) << tc.level;
    EXPECT_EQ(s.CellAt(19, 0)->Style, tc.style) << tc.level;
    // The selected row uses the selection style throughout.
    EXPECT_EQ(s.CellAt(1, 1)->Style, 5) << tc.level;
    EXPECT_EQ(s.CellAt(19, 1)->Style, 5) << tc.level;
  }
}

TEST(OutputWidget, ScrollingUpStopsFollowingUntilTheLastRowIsSelected) {
  auto w = NewOutputWidget();
  w->SetRect({0, 0, 40, 5});
  w->SetFocused(true);
  for (int i = 0; i < 10; i++) w->AddLine(Line(std::to_string(i)));
  EXPECT_TRUE(w->AutoScroll());
  EXPECT_EQ(w->HandleEvent(OutputKey(tui::KeyUp)), widgets::EventHandled);
  EXPECT_FALSE(w->AutoScroll());
  // The selection moved from 9 to 8 with the Up key, so this line is added below without taking
  // it.
  w->AddLine(Line("10"));
  EXPECT_EQ(w->Tree().SelectedIndex(), 8);  // the selection stays put

  w->HandleEvent(OutputKey(tui::KeyDown));
  // Two steps are needed from 8, as the line added meanwhile made 10 the last index.
  w->HandleEvent(OutputKey(tui::KeyDown));
  EXPECT_EQ(w->Tree().SelectedIndex(), 10);
  EXPECT_TRUE(w->AutoScroll());
  w->AddLine(Line("11"));
  EXPECT_EQ(w->Tree().SelectedIndex(), 11);

  w->HandleEvent(OutputKey(tui::KeyUp));
  // Clear has to turn following back on by itself, so it is called while following is off.
  EXPECT_FALSE(w->AutoScroll());
  w->Clear();
  EXPECT_TRUE(w->AutoScroll());
  w->AddLine(Line("a"));
  w->AddLine(Line("b"));
  EXPECT_EQ(w->Tree().SelectedIndex(), 1);
}

TEST(OutputWidget, CopyTakesTheSelectedLineWithoutItsLevel) {
  clipboard::DisableSystem();
  auto w = NewOutputWidget();
  w->SetRect({0, 0, 40, 5});
  // A known value shows that a failed copy leaves the clipboard as it was.
  clipboard::Set("before");
  EXPECT_FALSE(w->CopySelected());
  // Ctrl+C with nothing to copy goes on to the tree (which ignores it).
  EXPECT_EQ(w->HandleEvent(OutputKey(tui::KeyRune, tui::ModCtrl, "c")), widgets::EventNotHandled);
  EXPECT_EQ(clipboard::Get(), "before");

  w->AddLine(OutputLine{"09:08:07", "lsp:clangd", "error", "boom"});
  // No modifier mask was set on the widget, and Ctrl+C must still be recognised.
  EXPECT_EQ(w->HandleEvent(OutputKey(tui::KeyRune, tui::ModCtrl, "c")), widgets::EventHandled);
  EXPECT_EQ(clipboard::Get(), "09:08:07 [lsp:clangd] boom");
}

}  // namespace
}  // namespace zuv::ui
