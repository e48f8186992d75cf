/*
 * Checks the shared text field and the command line widget by drawing them on virtual surfaces and
 * feeding them made-up events. Results are read back as row text, cell styles, widget state and a
 * log of callbacks.
 */
#include "ui/panels/panel_input.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/panels/command_line.h"
#include "widgets/surface.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using widgets::testing::Char;
using widgets::testing::Key;
using widgets::testing::Mouse;

TEST(PanelInput, PrefixStyleAndScreenPlace) {
  auto in = newPanelInput();
  EXPECT_TRUE(in->IsFocused());
  in->SetText("abc");
  widgets::VirtualSurface root(30, 4);
  auto area = root.Sub({5, 1, 20, 3});
  renderPanelInput(*area, *in, 2, 1, 10);
  // The column is 5 + 2 and the row 1 + 1, which shows that the offsets of nested surfaces add up.
  EXPECT_EQ(in->GetRect(), (widgets::Rect{7, 2, 10, 1}));
  // Seven blanks, three cells of prefix, three of text and seventeen blanks fill the 30 columns.
  EXPECT_EQ(root.RowText(2), std::string(7, ' ') + " \u276F abc" + std::string(17, ' '));
  // Column 8 holds the prefix mark and column 10 the first letter of the text, so both share one
  // style.
  EXPECT_EQ(root.CellAt(8, 2)->Style, 72);
  EXPECT_EQ(root.CellAt(10, 2)->Style, 72);
}

TEST(PanelInput, ADragKeepsItsEventsUntilAKeyEndsIt) {
  auto first = newPanelInput();
  auto second = newPanelInput();
  first->SetText("first field");
  second->SetText("second field");
  widgets::VirtualSurface s(20, 2);
  renderPanelInput(s, *first, 0, 0, 20);
  renderPanelInput(s, *second, 0, 1, 20);
  const std::vector<widgets::InputWidget*> both{first.get(), second.get()};

  // Without a captured pointer the helper passes the press by, so a drag has to be started on the
  // field itself, as the next step does.
  EXPECT_EQ(handleInputDrag(Mouse(5, 1, tui::ButtonPrimary), both), widgets::EventNotHandled)
      << "no drag yet";
  ASSERT_NE(second->HandleEvent(Mouse(5, 1, tui::ButtonPrimary)), widgets::EventNotHandled);
  ASSERT_TRUE(second->OwnsPointerCapture());
  // Over the first field, the event still goes to the field being dragged.
  EXPECT_EQ(handleInputDrag(Mouse(9, 0, tui::ButtonPrimary), both), widgets::EventCapture);
  EXPECT_TRUE(second->HasSelection());
  EXPECT_FALSE(first->HasSelection());

  // The letter ends the drag but is reported as not handled, leaving the owner to deliver it to a
  // field.
  EXPECT_EQ(handleInputDrag(Char("x"), both), widgets::EventNotHandled);
  EXPECT_FALSE(second->OwnsPointerCapture());
}

TEST(CommandLine, PromptFrameAndField) {
  auto cl = NewCommandLineWidget("");
  // An empty prompt falls back to a colon.
  EXPECT_EQ(cl->Prefix, ":");
  cl->Input().SetText("go");
  cl->SetRect({0, 0, 12, 5});
  widgets::VirtualSurface s(12, 5);
  cl->Render(s);
  EXPECT_TRUE(cl->LaidOut());
  EXPECT_EQ(s.RowText(1), "┌──────────┐");
  EXPECT_EQ(s.RowText(2), "│ :go      │");
  EXPECT_EQ(s.RowText(3), "└──────────┘");
  EXPECT_EQ(s.RowText(4), "            ");
  EXPECT_EQ(s.CellAt(0, 1)->Style, 12);
  EXPECT_TRUE(cl->CursorPosition().Show);
}

// The first area is too low and the second too narrow, so nothing is drawn. At 4 by 4 the frame
// fits, but its two inner columns hold no field and the cursor stays hidden.
TEST(CommandLine, SmallAreas) {
  struct Case {
    int64_t w, h;
    bool laidOut;
    std::string frameRow;
  } cases[] = {{20, 3, false, ""}, {3, 6, false, ""}, {4, 4, true, "┌──┐"}};
  for (const auto& c : cases) {
    auto cl = NewCommandLineWidget("> ");
    widgets::VirtualSurface s(c.w, c.h);
    cl->Render(s);
    EXPECT_EQ(cl->LaidOut(), c.laidOut) << c.w << "x" << c.h;
    EXPECT_EQ(cl->CursorPosition().Show, false) << "no field is drawn in " << c.w << "x" << c.h;
    if (c.laidOut) {
      EXPECT_EQ(s.RowText(0), c.frameRow);
      EXPECT_EQ(s.RowText(1), "│  │");
    } else {
      for (int64_t y = 0; y < c.h; ++y) EXPECT_EQ(s.RowText(y), std::string(static_cast<size_t>(c.w), ' '));
    }
  }
}

TEST(CommandLine, KeysReachTheFilterFirst) {
  auto cl = NewCommandLineWidget("run: ");
  std::vector<std::string> log;
  cl->OnChange = [&](const std::string& t) { log.push_back("change " + t); };
  cl->OnSubmit = [&](const std::string& t) { log.push_back("submit " + t); };
  cl->OnCancel = [&] { log.push_back("cancel"); };
  bool swallowEnter = true;
  // The flag is captured by reference, so clearing it later lets Enter through without installing
  // a new filter.
  cl->OnKey = [&](const tui::KeyEvent& k) { return swallowEnter && k.key == tui::KeyEnter; };

  EXPECT_EQ(cl->HandleEvent(Char("a")), widgets::EventHandled);
  EXPECT_EQ(cl->HandleEvent(Key(tui::KeyEnter)), widgets::EventHandled);
  swallowEnter = false;
  cl->HandleEvent(Key(tui::KeyEnter));
  cl->HandleEvent(Key(tui::KeyEsc));
  // Enter was pressed twice but submitted once, because the filter took the first press.
  EXPECT_EQ(log, (std::vector<std::string>{"change a", "submit a", "cancel"}));
  EXPECT_EQ(cl->HandleEvent(tui::Event(tui::PasteEvent{})), widgets::EventNotHandled);
}

}  // namespace
}  // namespace zuv::ui
