/*
 * Exercises buttons, check boxes and dropdowns by drawing them on small surfaces and feeding them
 * synthetic key and mouse events. Drawing comes before mouse input in these tests because hits are
 * judged against the rectangle set at that time. Counters and vectors captured by the handlers
 * show how often each action fired. One test has a handler destroy its own button and the
 * enclosing box during dispatch.
 */
#include "widgets/button.h"

#include <gtest/gtest.h>

#include "icons/icons.h"
#include "widgets/containers.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Char;
using testing::Key;
using testing::Mouse;

// The handler keeps the raw pointer, so the counter must outlive the button.
std::shared_ptr<ButtonWidget> Counting(std::string label, int* clicks, ButtonVariant v = 0) {
  ButtonConfig c;
  c.Label = std::move(label);
  c.Variant = v;
  c.OnClick = [clicks] { ++*clicks; };
  return NewButtonWidget(std::move(c));
}

// Besides drawing, this places the button at the origin with height 1, which later mouse events in
// the same test depend on. The optional output receives the surface for checks on single cells.
std::string Draw(ButtonWidget& b, int64_t w, VirtualSurface* out = nullptr) {
  VirtualSurface s(w, 1);
  b.SetRect({0, 0, w, 1});
  b.Render(s);
  if (out) *out = s;
  return s.RowText(0);
}

TEST(Button, AcceleratorShownUnderlinedAndMatchedIgnoringCase) {
  int clicks = 0;
  auto b = Counting("&Save", &clicks);
  VirtualSurface s(0, 0);
  EXPECT_EQ(Draw(*b, 6, &s), " Save ");
  EXPECT_TRUE(CellOf(s, 1, 0).Underline);
  EXPECT_FALSE(CellOf(s, 2, 0).Underline);
  // Four letters plus the default padding of one column on each side.
  EXPECT_EQ(b->Width(), 6);
  // Not focused: the accelerator still works, with any modifier.
  EXPECT_EQ(b->HandleEvent(Char("s")), EventHandled);
  EXPECT_EQ(b->HandleEvent(Char("S", tui::ModAlt)), EventHandled);
  EXPECT_EQ(b->HandleEvent(Char("x")), EventNotHandled);
  // Enter needs focus, unlike the accelerator, so the count stays at 2.
  EXPECT_EQ(b->HandleEvent(Key(tui::KeyEnter)), EventNotHandled);
  EXPECT_EQ(clicks, 2);
}

TEST(Button, AmpersandForms) {
  struct Case {
    const char* label;
    const char* shown;
    char32_t accel;
  };
  // A trailing ampersand stays literal, a doubled one makes '&' itself the accelerator, and a
  // letter outside ASCII must survive decoding.
  for (const Case& c : {Case{"Save&", "Save&", 0}, Case{"a&&b", "a&b", U'&'}, Case{"plain", "plain", 0},
                        Case{"&Ünder", "Ünder", U'Ü'}}) {
    int clicks = 0;
    auto b = Counting(c.label, &clicks);
    EXPECT_EQ(b->ShownLabel(), c.shown) << c.label;
    EXPECT_EQ(b->AccelRune(), c.accel) << c.label;
  }
  int clicks = 0;
  auto u = Counting("&Ünder", &clicks);
  EXPECT_EQ(u->HandleEvent(Char("ü")), EventHandled);
  EXPECT_EQ(clicks, 1);
  auto bracket = Counting("&OK", &clicks, ButtonVariantBracketed);
  VirtualSurface s(0, 0);
  EXPECT_EQ(Draw(*bracket, 6, &s), " [OK] ");
  // Column 0 is padding and column 1 the bracket, so the underlined letter is at column 2.
  EXPECT_TRUE(CellOf(s, 2, 0).Underline);
  EXPECT_EQ(bracket->Width(), 6);
}

TEST(Button, LooksFocusAndDisabled) {
  struct Case {
    ButtonVariant v;
    term::Style style;
  };
  // Variant 9 is unknown and falls back to the default look. The bracketed variant shares that
  // style, as only its text differs.
  for (const Case& c : {Case{0, 88}, Case{1, 90}, Case{2, 88}, Case{3, 91}, Case{4, 58}, Case{9, 88}}) {
    int clicks = 0;
    auto b = Counting("Go", &clicks, c.v);
    VirtualSurface s(0, 0);
    Draw(*b, 6, &s);
    EXPECT_EQ(CellOf(s, 0, 0).Style, c.style) << c.v;  // the padding is filled too
    EXPECT_EQ(CellOf(s, 1, 0).Style, c.style) << c.v;
    b->SetFocused(true);
    Draw(*b, 6, &s);
    EXPECT_EQ(CellOf(s, 1, 0).Style, 89) << c.v;
  }
  int clicks = 0;
  auto b = Counting("&Go", &clicks);
  b->Config.Style = 5;
  VirtualSurface s(0, 0);
  Draw(*b, 6, &s);
  EXPECT_EQ(CellOf(s, 1, 0).Style, 5);
  b->Disabled = true;
  b->SetFocused(true);
  Draw(*b, 6, &s);
  EXPECT_EQ(CellOf(s, 1, 0).Style, 58);
  EXPECT_EQ(b->PointerShapeAt(1, 0), "");
  EXPECT_TRUE(b->Focusable());
  // All three inputs reach trigger, which returns early for a disabled button, so the count stays
  // 0.
  b->HandleEvent(Key(tui::KeyEnter));
  b->HandleEvent(Char("g"));
  b->HandleEvent(Mouse(1, 0, tui::ButtonPrimary));
  EXPECT_EQ(clicks, 0);
  b->Disabled = false;
  EXPECT_EQ(b->PointerShapeAt(1, 0), "pointer");
  // Column 9 lies outside the six-column rectangle that Draw set.
  EXPECT_EQ(b->PointerShapeAt(9, 0), "");
}

TEST(Button, EnterSpaceAndOneClickPerPress) {
  int clicks = 0;
  ButtonConfig c;
  c.Label = "Run";
  c.Command = "run.it";
  std::vector<std::string> commands;
  c.OnClick = [&clicks] { ++clicks; };
  c.OnCommand = [&commands](const std::string& cmd) { commands.push_back(cmd); };
  auto b = NewButtonWidget(c);
  Draw(*b, 5);
  b->SetFocused(true);
  EXPECT_EQ(b->HandleEvent(Key(tui::KeyEnter)), EventHandled);
  EXPECT_EQ(b->HandleEvent(Char(" ")), EventHandled);
  EXPECT_EQ(clicks, 2);
  // A press followed by motion reports with the button held: one click.
  EXPECT_EQ(b->HandleEvent(Mouse(1, 0, tui::ButtonPrimary)), EventHandled);
  // The button is still held during these moves, so PressEdge reports no new press.
  for (int x = 1; x < 4; ++x) b->HandleEvent(Mouse(x, 0, tui::ButtonPrimary));
  // The release resets the stored state. Without it the next press would not count as fresh.
  b->HandleEvent(Mouse(3, 0, 0));
  EXPECT_EQ(clicks, 3);
  EXPECT_EQ(b->HandleEvent(Mouse(1, 0, tui::ButtonPrimary)), EventHandled);
  EXPECT_EQ(clicks, 4);
  // Two keys and two presses give four triggers, and each sends the command as well as the click.
  EXPECT_EQ(commands.size(), 4u);
  EXPECT_EQ(b->HandleEvent(Mouse(9, 0, 0)), EventNotHandled);
}

// Padding leaves 3 of the 5 columns. The first rune takes two, the second would need columns 2 and
// 3, so a blank fills column 2.
TEST(Button, NarrowAreaEndsWithABlank) {
  int clicks = 0;
  auto b = Counting("中文", &clicks);
  EXPECT_EQ(Draw(*b, 5), " 中   ");
}

TEST(Button, HandlerMayCloseTheDialogHoldingIt) {
  // The dialog is a box held by its host; the button's handler closes it.
  std::shared_ptr<BoxWidget> host = std::make_shared<BoxWidget>();
  bool closed = false;
  ButtonConfig c;
  c.Label = "&Close";
  c.OnClick = [&host, &closed] {
    host->Child.reset();  // drops the button
    host.reset();         // drops the dialog
    closed = true;
  };
  host->Child = NewButtonWidget(c);
  std::shared_ptr<BoxWidget> dialog = host;  // the host's local copy while dispatching
  // BoxWidget::HandleEvent holds its own reference to the child, so the button outlives the
  // handler that resets Child.
  EXPECT_EQ(dialog->HandleEvent(Char("c")), EventHandled);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(host);
}

TEST(Checkbox, MarksTogglesAndNarrowWidths) {
  std::vector<bool> changes;
  auto cb = NewCheckboxWidget({"Wrap", false, 0, [&changes](bool v) { changes.push_back(v); }});
  VirtualSurface s(10, 1);
  cb->SetRect({0, 0, 10, 1});
  cb->Render(s);
  // The label starts at column 5, one blank after the closing bracket.
  EXPECT_EQ(s.RowText(0), " [ ] Wrap ");
  EXPECT_EQ(CellOf(s, 1, 0).Style, 11);
  EXPECT_EQ(cb->HandleEvent(Mouse(2, 0, tui::ButtonPrimary)), EventHandled);
  EXPECT_EQ(cb->HandleEvent(Mouse(3, 0, tui::ButtonPrimary)), EventNotHandled);  // held: no second toggle
  cb->HandleEvent(Mouse(3, 0, 0));
  EXPECT_EQ(cb->HandleEvent(Char(" ")), EventNotHandled);  // not focused
  cb->SetFocused(true);
  cb->Render(s);
  EXPECT_EQ(s.RowText(0), " [x] Wrap ");
  // Focus changes the style of the brackets, not that of the mark or label.
  EXPECT_EQ(CellOf(s, 1, 0).Style, 12);
  EXPECT_EQ(cb->HandleEvent(Key(tui::KeyEnter)), EventHandled);
  // The handler receives the state after each toggle: on by mouse, then off by Enter.
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  // Three columns fall below the minimum and stay blank, while four hold the mark but no label.
  VirtualSurface three(3, 1);
  cb->Render(three);
  EXPECT_EQ(three.RowText(0), "   ");
  VirtualSurface four(4, 1);
  cb->Render(four);
  EXPECT_EQ(four.RowText(0), " [ ]");
}

TEST(Dropdown, OpensBelowAndDefaultsToTheMoreIcon) {
  std::vector<std::pair<int64_t, int64_t>> opened;
  DropdownConfig c;
  c.Entries = {{.Label = "Open", .Command = "file.open"}};
  c.OnMenu = [&opened](const std::vector<MenuEntry>& e, int64_t x, int64_t y) {
    EXPECT_EQ(e.size(), 1u);
    opened.emplace_back(x, y);
  };
  auto d = NewDropdownWidget(c);
  EXPECT_EQ(d->Button().ShownLabel(), EncodeRunes(std::u32string(1, icons::Rune("more"))));
  VirtualSurface s(5, 1);
  d->SetRect({4, 7, 3, 1});
  d->Render(s);
  EXPECT_EQ(d->HandleEvent(Mouse(5, 7, tui::ButtonPrimary)), EventHandled);
  d->SetFocused(true);
  EXPECT_EQ(d->HandleEvent(Key(tui::KeyEnter)), EventHandled);
  // The menu opens at the left edge, in the row after the widget: y 7 + height 1 = 8. Mouse and
  // keyboard give the same position.
  EXPECT_EQ(opened, (std::vector<std::pair<int64_t, int64_t>>{{4, 8}, {4, 8}}));
  c.Label = "&File";
  c.Entries.clear();
  d->UpdateConfig(c);
  // UpdateConfig sets the text verbatim, so the ampersand is displayed.
  EXPECT_EQ(d->Button().ShownLabel(), "&File");
  EXPECT_EQ(d->HandleEvent(Key(tui::KeyEnter)), EventNotHandled);  // no entries: passes on
}

}  // namespace
}  // namespace zuv::widgets
