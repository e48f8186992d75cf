#include <gtest/gtest.h>

#include <mutex>

#include "tui/event.h"
#include "ui/pane/testing_pane.h"

namespace zuv::ui {
namespace {

using testing::EditPane;
using C = testing::Carets;

// A pane at the screen's origin: a 1-cell gutter, text from x = 1.
struct MousePane : EditPane {
  explicit MousePane(std::string_view text, int64_t h = 24) : EditPane(text) {
    pane->SetRect({0, 0, 81, static_cast<int>(h)});
    pane->Viewport->Height = h;
    pane->NowMillis = [this] { return now; };
  }
  widgets::EventResult Mouse(int x, int y, uint16_t buttons, uint16_t mod = tui::ModNone) {
    tui::MouseEvent ev;
    ev.x = x;
    ev.y = y;
    ev.buttons = buttons;
    ev.mod = mod;
    return pane->HandleEvent(tui::Event{ev});
  }
  // Press and release at a text cell (line, col) after ms milliseconds.
  void Click(int line, int col, int64_t ms = 1000, uint16_t mod = tui::ModNone) {
    now += ms;
    Mouse(col + 1, line, tui::ButtonPrimary, mod);
    Mouse(col + 1, line, tui::ButtonNone);
  }
  int64_t now = 100000;
};

TEST(Mouse, ClickCountingNeedsTheSamePlaceWithin500ms) {
  MousePane p("hello world");
  p.Click(0, 7);
  p.Click(0, 7, 499);
  EXPECT_TRUE(p->Selection->Active);
  EXPECT_EQ(p->Selection->Anchor, (selection::Position{0, 6}));
  EXPECT_EQ(p.Caret(), std::make_pair(0, 11));

  MousePane q("hello world");
  q.Click(0, 7);
  q.Click(0, 7, 500);
  EXPECT_FALSE(q->Selection->Active);
  EXPECT_EQ(q.Caret(), std::make_pair(0, 7));
  q.Click(0, 8, 100);  // another column of the same word: single
  EXPECT_FALSE(q->Selection->Active);
  // A clock that steps back never fakes a double click.
  q.Click(0, 8, -5000);
  EXPECT_FALSE(q->Selection->Active);
}

TEST(Mouse, TripleClickSelectsTheLineAndAFourthIsSingle) {
  MousePane p("one\ntwo");
  p.Click(0, 1);
  p.Click(0, 1, 100);
  p.Click(0, 1, 100);
  EXPECT_EQ(p->Selection->Anchor, (selection::Position{0, 0}));
  EXPECT_EQ(p.Caret(), std::make_pair(1, 0));
  p.Click(0, 1, 100);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 1));
  EXPECT_FALSE(p->Selection->Active);
  // On the last line: up to its end.
  p.Click(1, 1);
  p.Click(1, 1, 10);
  p.Click(1, 1, 10);
  EXPECT_EQ(p.Caret(), std::make_pair(1, 3));
}

TEST(Mouse, DragSelectsFromThePress) {
  MousePane p("abcdef\nghijkl");
  EXPECT_EQ(p.Mouse(2, 0, tui::ButtonPrimary), 3);
  EXPECT_TRUE(p->OwnsPointerCapture());
  EXPECT_EQ(p.Mouse(4, 1, tui::ButtonPrimary), 3);
  p.Mouse(4, 1, tui::ButtonNone);
  EXPECT_FALSE(p->OwnsPointerCapture());
  EXPECT_TRUE(p->Selection->Active);
  EXPECT_EQ(p->Selection->Anchor, (selection::Position{0, 1}));
  EXPECT_EQ(p.Caret(), std::make_pair(1, 3));
  // Shift does not extend: a press starts from its own place.
  p.now += 1000;
  p.Mouse(2, 1, tui::ButtonPrimary, tui::ModShift);
  p.Mouse(2, 1, tui::ButtonNone);
  EXPECT_FALSE(p->Selection->Active);
  // Past the line's end and below the last line: clamped into the document.
  p.Click(9, 70);
  EXPECT_EQ(p.Caret(), std::make_pair(1, 6));
}

TEST(Mouse, WheelScrolls) {
  std::string text(100, 'x');
  for (int i = 0; i < 50; ++i) text += "\nshort";
  MousePane p(text, 10);
  p->Viewport->Width = 80;
  p.Mouse(5, 5, tui::WheelDown);
  EXPECT_EQ(p->Viewport->TopLine, 3);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 0));
  p.Mouse(5, 5, tui::WheelUp);
  EXPECT_EQ(p->Viewport->TopLine, 0);
  for (int i = 0; i < 10; ++i) p.Mouse(5, 5, tui::WheelDown, tui::ModShift);
  EXPECT_EQ(p->Viewport->LeftCol, 20);  // never past the widest line minus the width
  p.Mouse(5, 5, tui::WheelLeft);
  EXPECT_EQ(p->Viewport->LeftCol, 16);
}

TEST(Mouse, AltClickTogglesCursors) {
  MousePane p("abc\nabc\nabc");
  p.Click(0, 1);
  p.Click(1, 2, 1000, tui::ModAlt);
  p.Click(2, 2, 1000, tui::ModAlt);
  EXPECT_EQ(p.AllCarets(), (C{{0, 1}, {1, 2}, {2, 2}}));
  p.Click(2, 2, 1000, tui::ModAlt);
  EXPECT_EQ(p.AllCarets(), (C{{0, 1}, {1, 2}}));
  p.Click(1, 2, 1000, tui::ModAlt);  // the only extra cursor
  EXPECT_EQ(p->Multi, nullptr);
  EXPECT_EQ(p.Caret(), std::make_pair(0, 1));
  // A plain click collapses several cursors.
  p.Click(1, 2, 1000, tui::ModAlt);
  p.Click(2, 0);
  EXPECT_EQ(p->Multi, nullptr);
  EXPECT_EQ(p.Caret(), std::make_pair(2, 0));
}

TEST(Mouse, GutterClicks) {
  MousePane p("head\n  a\n  b\nz");
  p->Folds = std::make_shared<fold::State>();
  p->refreshFolds();
  p.Click(0, 3);
  p.now += 1000;
  p.Mouse(0, 0, tui::ButtonPrimary);  // the gutter's first column
  EXPECT_EQ(p.Caret(), std::make_pair(0, 0));  // a press in the gutter: column 0
  p.Mouse(0, 0, tui::ButtonNone);
  EXPECT_TRUE(p->Folds->IsCollapsed(0));
  p.Click(0, -1);
  EXPECT_FALSE(p->Folds->IsCollapsed(0));

  std::vector<int64_t> asked;
  p->OnGutterClick = [&](int64_t line) {
    asked.push_back(line);
    return true;
  };
  p.Click(0, -1);
  EXPECT_FALSE(p->Folds->IsCollapsed(0));
  EXPECT_EQ(asked, (std::vector<int64_t>{0}));

  // The number area toggles too; the callback is only offered the first column.
  p->LineNumbers = true;  // gutter of 5: numbers in columns 1..4
  p.now += 1000;
  p.Mouse(2, 0, tui::ButtonPrimary);
  p.Mouse(2, 0, tui::ButtonNone);
  EXPECT_TRUE(p->Folds->IsCollapsed(0));
  EXPECT_EQ(asked.size(), 1u);
}

TEST(Mouse, HoverOverTheGutter) {
  MousePane p("a\nb");
  EXPECT_EQ(p.Mouse(0, 1, tui::ButtonNone), widgets::EventHandled);
  EXPECT_TRUE(p->gutterHover);
  EXPECT_EQ(p->gutterHoverLine, 1);
  EXPECT_EQ(p.Mouse(0, 1, tui::ButtonNone), widgets::EventNotHandled);
  EXPECT_EQ(p.Mouse(3, 1, tui::ButtonNone), widgets::EventHandled);
  EXPECT_FALSE(p->gutterHover);
}

struct Ticks {
  std::mutex mu;
  std::vector<uint64_t> posted;
  std::vector<std::function<void()>> timers;
  int stopped = 0;
};

TEST(Mouse, DragAutoScrollTicks) {
  std::string text = "line";
  for (int i = 1; i < 100; ++i) text += "\nline";
  MousePane p(text, 10);
  Ticks ticks;
  Ticks* t = &ticks;
  p->PostDragAutoScrollTick = [t](uint64_t g) {
    std::lock_guard lock(t->mu);
    t->posted.push_back(g);
  };
  p->AfterFunc = [t](std::chrono::nanoseconds d, std::function<void()> fn) {
    EXPECT_EQ(d, std::chrono::milliseconds(50));
    t->timers.push_back(std::move(fn));
    return base::TimerHandle();
  };
  p.Mouse(2, 2, tui::ButtonPrimary);
  p.Mouse(2, 11, tui::ButtonPrimary);  // two rows below the pane
  EXPECT_EQ(p.Caret().first, 11);
  EXPECT_EQ(p->Viewport->TopLine, 2);
  ASSERT_EQ(t->timers.size(), 1u);
  p.Mouse(2, 11, tui::ButtonPrimary);  // a timer is pending: no second one
  ASSERT_EQ(t->timers.size(), 1u);
  EXPECT_EQ(p.Caret().first, 13);
  for (int tick = 0; tick < 3; ++tick) {
    t->timers.back()();
    ASSERT_FALSE(t->posted.empty());
    EXPECT_TRUE(p->HandleDragAutoScrollTick(t->posted.back()));
  }
  EXPECT_EQ(p.Caret().first, 19);  // two rows per tick
  EXPECT_EQ(p->Viewport->TopLine, 10);
  t->timers.back()();
  const uint64_t pending = t->posted.back();
  p.Mouse(2, 11, tui::ButtonNone);  // release: the posted tick is stale
  EXPECT_FALSE(p->HandleDragAutoScrollTick(pending));
  EXPECT_EQ(p.Caret().first, 19);
  EXPECT_TRUE(p->Selection->Active);

  // Without the hook the timer is never armed.
  MousePane q(text, 10);
  q->AfterFunc = p->AfterFunc;
  q.Mouse(2, 2, tui::ButtonPrimary);
  q.Mouse(2, 11, tui::ButtonPrimary);
  EXPECT_EQ(t->timers.size(), 4u);
}

TEST(Mouse, TextPosAt) {
  MousePane p("ab\tc\n");
  EXPECT_EQ(p->TextPosAt(2, 0), std::make_tuple(int64_t{0}, int64_t{1}, true));
  EXPECT_EQ(p->TextPosAt(4, 0), std::make_tuple(int64_t{0}, int64_t{2}, true));  // inside the tab
  EXPECT_EQ(std::get<2>(p->TextPosAt(9, 0)), false);  // after the line's end
  EXPECT_EQ(std::get<2>(p->TextPosAt(0, 0)), false);  // the gutter
  EXPECT_EQ(std::get<2>(p->TextPosAt(1, 5)), false);  // no text row
}

// One pane driven by real key and mouse events, the way a user edits.
TEST(Mouse, HeadlessEditingSession) {
  MousePane p("");
  struct Step {
    std::string action;  // "type", "key", "alt-click", "click", "double"
    std::string text;
    int line = 0, col = 0;
  };
  const Step script[] = {
      {"type", "int a;"},     {"key", "enter"},        {"type", "int b;"}, {"key", "enter"},
      {"type", "int c;"},     {"click", "", 0, 3},     {"alt-click", "", 1, 3},
      {"alt-click", "", 2, 3}, {"type", "32"},         {"double", "", 1, 1},
      {"type", "long"},       {"key", "backspace"},
  };
  for (const auto& s : script) {
    if (s.action == "type") {
      for (char c : s.text) {
        tui::KeyEvent k;
        k.key = tui::KeyRune;
        k.text = std::string(1, c);
        p->HandleEvent(tui::Event{k});
      }
    } else if (s.action == "key") {
      tui::KeyEvent k;
      k.key = s.text == "enter" ? tui::KeyEnter : tui::KeyBackspace2;
      p->HandleEvent(tui::Event{k});
    } else if (s.action == "click") {
      p.Click(s.line, s.col);
    } else if (s.action == "alt-click") {
      p.Click(s.line, s.col, 1000, tui::ModAlt);
    } else if (s.action == "double") {
      p.Click(s.line, s.col);
      p.Click(s.line, s.col, 100);
    }
    p->FlushOnChange();
  }
  EXPECT_EQ(p.Lines(), (testing::Lines{"int32 a;", "lon b;", "int32 c;"}));
  EXPECT_EQ(p.AllCarets(), (C{{1, 3}}));
}

}  // namespace
}  // namespace zuv::ui
