/*
 * Checks the dialog and drawer widgets through what a user would see and do. The dialog tests
 * build a widget, render it onto an off-screen surface and read back rectangles and cells, or send
 * it keys and mouse events and watch counters in the handlers. The drawer tests do the same for
 * the width limits, edge dragging and dismissal. In the dialog tests Build comes after the content
 * and buttons are set, and tests that read positions render first, because rectangles come from
 * drawing.
 */
#include "widgets/dialog.h"

#include <gtest/gtest.h>

#include "widgets/button.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Key;
using testing::Leaf;
using testing::Mouse;

// The fixed height makes the expected box heights below plain sums.
std::shared_ptr<Leaf> Rows(int64_t h) {
  auto l = std::make_shared<Leaf>();
  l->height = h;
  return l;
}

TEST(Dialog, PlacementAndRows) {
  auto d = NewDialogWidget(50, term::SingleBorderSet);
  d->Title = "Confirm";
  auto content = Rows(5);
  d->SetContent(content);
  d->Buttons = {{"&OK", nullptr}, {"&Cancel", nullptr}};
  d->Build();
  VirtualSurface s(80, 24);
  d->Render(s);
  // Centred across: (80 - 50) / 2 = 15. The 11 rows are 5 of content plus 6 for the borders,
  // title, buttons and the rows that set them apart.
  EXPECT_EQ(d->BoxRect(), (Rect{15, 2, 50, 11}));
  EXPECT_EQ(content->GetRect(), (Rect{17, 5, 46, 5}));
  EXPECT_EQ(CellOf(s, 17, 3).Ch, U'C');
  EXPECT_TRUE(CellOf(s, 17, 3).Bold);
  EXPECT_EQ(CellOf(s, 16, 4).Style, 6);
  EXPECT_EQ(CellOf(s, 15, 2).Ch, U'┌');
  // Buttons right-aligned, one cell apart, on row 11: " OK " and " Cancel ".
  auto kids = d->Footer()->Children;
  // The box covers columns 15 to 64, so its right border is column 64. The last button must end at
  // 63 exclusive, which leaves one padding column.
  EXPECT_EQ(kids[1]->GetRect().X + kids[1]->GetRect().W, 64 - 1);
  EXPECT_EQ(kids[0]->GetRect().X + kids[0]->GetRect().W + 1, kids[1]->GetRect().X);
  EXPECT_EQ(kids[0]->GetRect().Y, 11);
  VirtualSurface narrow(40, 24);
  d->Render(narrow);
  // 40 columns cannot hold a 50-wide box, so it shrinks to 36 and keeps 2 columns free on each
  // side.
  EXPECT_EQ(d->BoxRect().X, 2);
  EXPECT_EQ(d->BoxRect().W, 36);
}

TEST(Dialog, CutToTheSurfaceHeight) {
  auto d = NewDialogWidget(30, term::SingleBorderSet);
  d->Title = "T";
  auto content = Rows(10);
  d->SetContent(content);
  d->Buttons = {{"OK", nullptr}};
  d->Build();
  VirtualSurface s(40, 12);
  d->Render(s);
  // Ten rows of content plus 6 around them would need 16, but the surface has 12. The box stops at
  // 10 rows and the content takes the whole cut: 10 - 6 = 4.
  EXPECT_EQ(d->BoxRect().H, 10);
  EXPECT_EQ(content->GetRect().H, 4);
}

TEST(Dialog, FooterFocusEscAndModality) {
  auto d = NewDialogWidget(40, term::SingleBorderSet);
  int dismissed = 0, ok = 0;
  d->OnDismiss = [&dismissed] { ++dismissed; };
  d->Buttons = {{"&OK", [&ok] { ++ok; }}, {"&No", nullptr}};
  auto content = Rows(1);
  std::vector<int> seen;
  // The content claims every event it gets, so an empty list later proves that a key never reached
  // it.
  content->onEvent = [&seen](const tui::Event&) {
    seen.push_back(1);
    return EventHandled;
  };
  d->SetContent(content);
  d->Build();
  auto kids = d->Footer()->Children;
  auto* first = dynamic_cast<ButtonWidget*>(kids[0].get());
  auto* second = dynamic_cast<ButtonWidget*>(kids[1].get());
  EXPECT_EQ(d->HandleEvent(Key(tui::KeyRight)), EventHandled);
  EXPECT_TRUE(second->IsFocused());
  d->HandleEvent(Key(tui::KeyRight));  // at the end: no wrap
  EXPECT_TRUE(second->IsFocused());
  d->HandleEvent(Key(tui::KeyLeft));
  EXPECT_TRUE(first->IsFocused());
  EXPECT_FALSE(second->IsFocused());
  EXPECT_EQ(d->HandleEvent(Key(tui::KeyEsc)), EventHandled);
  EXPECT_EQ(dismissed, 1);
  EXPECT_TRUE(seen.empty());
  d->HandleEvent(Key(tui::KeyEnter));  // the focused button takes it
  EXPECT_EQ(ok, 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(d->HandleEvent(Key(tui::KeyDown)), EventHandled);  // to the content, answer ignored
  EXPECT_EQ(seen.size(), 1u);
  // A paste is reported as handled too, so it does not pass through to whatever lies behind the
  // dialog.
  EXPECT_EQ(d->HandleEvent(tui::PasteEvent{}), EventHandled);
}

TEST(Dialog, ButtonHandlerClosesItsDialog) {
  std::shared_ptr<DialogWidget> host = NewDialogWidget(40, term::SingleBorderSet);
  bool closed = false;
  // Captured by reference: a copy of the pointer stored in the dialog's own button would keep the
  // dialog alive in a cycle.
  host->Buttons = {{"&Close", [&host, &closed] {
                      host.reset();  // the only owner
                      closed = true;
                    }}};
  host->Build();
  VirtualSurface s(60, 20);
  host->Render(s);
  // This second reference keeps the dialog alive when the handler resets host, until the reset at
  // the end of the test.
  std::shared_ptr<DialogWidget> dialog = host;
  Rect r = dialog->Footer()->Children[0]->GetRect();
  dialog->HandleEvent(Mouse(static_cast<int>(r.X + 1), static_cast<int>(r.Y), tui::ButtonPrimary));
  EXPECT_TRUE(closed);
  dialog.reset();
}

TEST(Drawer, WidthsAndDragLimits) {
  auto d = NewDrawerWidget({40, 0, "left"});
  VirtualSurface s(30, 10);
  d->Render(s);
  // The room is the surface less 2 columns: 30 - 2 = 28, so the corner is in column 27.
  EXPECT_EQ(CellOf(s, 27, 0).Ch, U'┐');  // 28 wide
  auto wide = NewDrawerWidget({40, 35, "left"});
  VirtualSurface t(30, 10);
  wide->Render(t);
  // The minimum of 35 wins over the room of 28. The corner would be in column 34, off the surface,
  // so the top border runs through to column 29.
  EXPECT_EQ(CellOf(t, 27, 0).Ch, U'─');  // 35 wide, past the room
  EXPECT_EQ(CellOf(t, 29, 0).Ch, U'─');
  auto r = NewDrawerWidget({30, 20, "left"});
  r->SetRect({0, 0, 100, 20});
  EXPECT_EQ(r->HandleEvent(Mouse(29, 7, tui::ButtonPrimary)), EventHandled);  // the edge, any row
  // Dragging to column 5 would give about 6 columns, and the minimum holds it at 20. Dragging to
  // 99 stops at 100 - 2 = 98.
  r->HandleEvent(Mouse(5, 7, tui::ButtonPrimary));
  EXPECT_EQ(r->CurrentWidth(), 20);
  r->HandleEvent(Mouse(99, 7, tui::ButtonPrimary));
  EXPECT_EQ(r->CurrentWidth(), 98);
  r->HandleEvent(Mouse(99, 7, 0));
  r->Reset();
  EXPECT_EQ(r->CurrentWidth(), 30);
}

TEST(Drawer, OutsidePressDismissesJustOutsideResizes) {
  // Counts across both passes of the loop, which is why the right-hand pass expects 1 and then 2.
  int dismissed = 0;
  for (bool left : {true, false}) {
    DrawerConfig c{30, 20, left ? "left" : "right"};
    c.OnDismiss = [&dismissed] { ++dismissed; };
    auto d = NewDrawerWidget(c);
    d->SetRect({0, 0, 100, 20});
    // A 30-wide drawer covers columns 0 to 29 on the left, or 70 to 99 on the right. The column
    // next to the edge still belongs to resizing, and dismissal starts one further out, at 31 or
    // 68.
    int edge = left ? 29 : 70;
    int beside = left ? edge + 1 : edge - 1;
    int outside = left ? edge + 2 : edge - 2;
    d->HandleEvent(Mouse(beside, 3, tui::ButtonPrimary));
    d->HandleEvent(Mouse(beside, 3, 0));
    EXPECT_EQ(dismissed, left ? 0 : 1);
    d->HandleEvent(Mouse(outside, 3, tui::ButtonPrimary));
    EXPECT_EQ(dismissed, left ? 1 : 2);
    d->HandleEvent(Mouse(outside, 3, 0));
  }
}

}  // namespace
}  // namespace zuv::widgets
