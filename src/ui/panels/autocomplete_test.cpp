/*
 * Tests the completion list from filter to popup: which items are kept and in what order, how
 * Render places, sizes and colours them, and how keys and the mouse act on them. Popups are drawn
 * on an in-memory surface and read back cell by cell. Mouse events are sent only after a Render
 * has given the popup its rectangle. With the anchor at row 0 the frame starts at row 1 and the
 * first item stands on row 2.
 */
#include "ui/panels/autocomplete.h"

#include <gtest/gtest.h>

#include "widgets/surface.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using widgets::testing::Char;
using widgets::testing::Key;
using widgets::testing::Mouse;

CompletionItem Item(std::string label, std::string sort = "", std::string detail = "",
                    CompletionKind kind = CompletionKind::Variable) {
  CompletionItem it;
  it.Label = std::move(label);
  it.SortText = std::move(sort);
  it.Detail = std::move(detail);
  it.Kind = kind;
  return it;
}

std::vector<std::string> Labels(const std::vector<CompletionItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.Label);
  return out;
}

// The text of cells [from, from + n) of row y.
std::string Cells(const widgets::VirtualSurface& s, int64_t y, int64_t from, int64_t n) {
  std::string out;
  for (int64_t x = from; x < from + n; ++x) {
    const term::Cell* c = s.CellAt(x, y);
    if (!c) break;
    // A cell carries either a text of its own or, when that is empty, one character in Ch that
    // must be encoded first.
    out += c->Text.empty() ? widgets::EncodeRunes(std::u32string(1, c->Ch)) : std::string(c->Text);
  }
  return out;
}

// Labels start at item100 and are seven columns wide up to 900 items, so text order matches
// numeric order.
std::vector<CompletionItem> Numbered(int n) {
  std::vector<CompletionItem> items;
  for (int i = 0; i < n; ++i) items.push_back(Item("item" + std::to_string(100 + i)));
  return items;
}

// The sort key is SortText as written, or the lower-cased label when it is empty. So "Z" comes
// before "a" in the third case, capitals being lower in byte order, and "getall" before "getvalue"
// in the second, although only getValue matches "ge" in exact case. Exact case counts only between
// equal keys.
TEST(CompletionFilter, KeepsPrefixMatchesInCompletionOrder) {
  struct Case {
    const char* name;
    std::vector<CompletionItem> items;
    std::string prefix;
    std::vector<std::string> want;
  } cases[] = {
      {"equal sort keys: the exact-case match first", {Item("GetAll", "a"), Item("getValue", "a"), Item("other", "a")},
       "ge", {"getValue", "GetAll"}},
      {"no sort texts: lower-cased labels decide", {Item("getValue"), Item("GetAll")}, "ge", {"GetAll", "getValue"}},
      {"a sort text meets a label as it is", {Item("b", "Z"), Item("a")}, "", {"b", "a"}},
      {"filter text wins over the label", {[] {
         auto it = Item("label");
         it.FilterText = "xyz";
         return it;
       }()},
       "XY", {"label"}},
      {"equal keys: the shorter label, then case", {Item("ab", "k"), Item("a", "k"), Item("Ab", "k")}, "",
       {"a", "Ab", "ab"}},
      {"empty prefix keeps everything", {Item("b"), Item("a")}, "", {"a", "b"}},
      {"nothing matches", {Item("alpha")}, "be", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Labels(FilterCompletions(c.items, c.prefix)), c.want) << c.name;
}

TEST(CompletionPopup, RowsShowSymbolLabelAndDetail) {
  auto w = NewAutocompleteWidget({Item("count", "", "int", CompletionKind::Field),
                                  Item("compute", "", "", CompletionKind::Function)},
                                 "unicode");
  w->AnchorX = 3;
  w->AnchorY = 1;
  widgets::VirtualSurface s(40, 10);
  w->Render(s);
  // Content width: "count" + "int" + 7 = 15.
  EXPECT_EQ(w->GetRect(), (widgets::Rect{3, 2, 15, 4}));
  EXPECT_EQ(Cells(s, 2, 3, 15), "┌─────────────┐");
  EXPECT_EQ(Cells(s, 3, 2, 17), " │ ■ count  int│ ");
  EXPECT_EQ(Cells(s, 4, 3, 15), "│ ■ compute   │");
  // On an item row the frame is at column 3, the symbol at 5 and the label at 7. The detail is set
  // against the right frame at 17, so its three letters start at 14.
  const term::Cell* sym = s.CellAt(5, 3);
  EXPECT_EQ(sym->Style, 34) << "field colour";
  EXPECT_EQ(sym->BgStyle, 7) << "selected row background";
  EXPECT_EQ(s.CellAt(5, 4)->Style, 29) << "function colour";
  EXPECT_EQ(s.CellAt(5, 4)->BgStyle, 0);
  EXPECT_EQ(s.CellAt(7, 3)->Style, 7);
  EXPECT_EQ(s.CellAt(7, 4)->Style, 6);
  EXPECT_EQ(s.CellAt(14, 3)->Style, 24) << "detail in the comment style";
  EXPECT_EQ(s.CellAt(14, 3)->BgStyle, 7);
  EXPECT_EQ(s.CellAt(3, 2)->Style, 11);
}

TEST(CompletionPopup, KindsKeepTheirSymbolUnderNerdFont) {
  for (int k = 0; k <= 9; ++k) {
    auto kind = static_cast<CompletionKind>(k);
    EXPECT_EQ(CompletionKindSymbol(kind, "unicode"), U'\u25A0') << k;
    EXPECT_NE(CompletionKindSymbol(kind, "nerd-font"), U'\u25A0') << k;
  }
  EXPECT_EQ(CompletionKindStyle(static_cast<CompletionKind>(42)), 32) << "unknown kinds draw as variables";
}

// Without a detail a row needs five columns beside its label: two of frame, the symbol and a space
// on either side of it. So "x" needs 6 and is raised to 12, 200 letters need 205 and are held to
// 60, and é with nine letters gives 10 + 5 = 15. Counting é as its two UTF-8 bytes would give 16.
TEST(CompletionPopup, WidthStaysBetweenTwelveAndSixty) {
  struct Case {
    std::string label;
    int64_t width;
  } cases[] = {{"x", 12}, {std::string(200, 'a'), 60}, {"é" + std::string(9, 'b'), 15}};
  for (const auto& c : cases) {
    auto w = NewAutocompleteWidget({Item(c.label)}, "");
    widgets::VirtualSurface s(100, 10);
    w->Render(s);
    EXPECT_EQ(w->GetRect().W, c.width) << c.label;
  }
  auto w = NewAutocompleteWidget({Item(std::string(200, 'a'))}, "");
  widgets::VirtualSurface s(100, 10);
  w->Render(s);
  EXPECT_EQ(Cells(s, 2, 0, 60), "│ ■ " + std::string(55, 'a') + "│") << "cut before the right edge";
}

TEST(CompletionPopup, ManyItemsScrollWithABar) {
  auto w = NewAutocompleteWidget(Numbered(25), "");
  w->AnchorY = 0;
  widgets::VirtualSurface s(40, 20);
  w->Render(s);
  EXPECT_EQ(w->GetRect(), (widgets::Rect{0, 1, 13, 12})) << "10 rows, one column for the bar";
  EXPECT_TRUE(w->scrollbar.Visible());
  EXPECT_EQ(w->scrollbar.X, 11);
  // Row 3 is the second item, yet the selection stays at 0: the first mouse event after opening is
  // taken without effect.
  EXPECT_EQ(w->HandleEvent(Mouse(2, 3, tui::ButtonNone)), widgets::EventHandled) << "the first event is swallowed";
  EXPECT_EQ(w->Selected, 0);
  // Thirty steps overshoot the end; scrolling stops at 25 - 10 = 15, the last offset that still
  // fills the ten rows.
  for (int i = 0; i < 30; ++i) w->HandleEvent(Mouse(2, 3, tui::WheelDown));
  EXPECT_EQ(w->scrollTop, 15);
  EXPECT_EQ(w->Selected, 0) << "the wheel leaves the selection";
  w->Render(s);
  EXPECT_EQ(Cells(s, 2, 4, 7), "item115");
  for (int i = 0; i < 30; ++i) w->HandleEvent(Mouse(2, 3, tui::WheelUp));
  EXPECT_EQ(w->scrollTop, 0);
}

// Three items and the frame take 5 rows. Below anchor 2 they fit. Below anchor 15 they would reach
// row 20 of a screen ending at 19, so the popup moves up to 15 - 5 = 10. With anchor 4 and height
// 8 neither side has room, as above would start at -1, and it stays below at 5.
TEST(CompletionPopup, OpensAboveOnlyWhenThereIsRoom) {
  struct Case {
    int64_t anchorY, height, wantY;
  } cases[] = {{2, 20, 3}, {15, 20, 10}, {4, 8, 5}};
  for (const auto& c : cases) {
    auto w = NewAutocompleteWidget(Numbered(3), "");
    w->AnchorX = 38;
    w->AnchorY = c.anchorY;
    widgets::VirtualSurface s(40, c.height);
    w->Render(s);
    EXPECT_EQ(w->GetRect().Y, c.wantY) << c.anchorY << " in " << c.height;
    EXPECT_EQ(w->GetRect().X, 40 - 12) << "pulled back inside the screen";
  }
}

TEST(CompletionPopup, KeysAndClicks) {
  auto w = NewAutocompleteWidget(Numbered(3), "");
  std::vector<std::string> chosen;
  int dismissed = 0;
  w->OnSelect = [&](CompletionItem it) { chosen.push_back(it.Label); };
  w->OnDismiss = [&] { ++dismissed; };
  widgets::VirtualSurface s(40, 20);
  w->Render(s);

  // This click uses up the ignored first mouse event; otherwise the hover further down would be
  // the one swallowed.
  EXPECT_EQ(w->HandleEvent(Mouse(3, 3, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_TRUE(chosen.empty()) << "the first click after opening is ignored";
  EXPECT_EQ(w->HandleEvent(Key(tui::KeyUp)), widgets::EventHandled);
  EXPECT_EQ(w->Selected, 0) << "no wrap at the top";
  w->HandleEvent(Key(tui::KeyDown));
  w->HandleEvent(Key(tui::KeyDown));
  w->HandleEvent(Key(tui::KeyDown));
  EXPECT_EQ(w->Selected, 2) << "no wrap at the bottom";
  EXPECT_EQ(w->HandleEvent(Char("a")), widgets::EventNotHandled) << "typing goes on to the editor";
  EXPECT_EQ(w->HandleEvent(Key(tui::KeyBackspace2)), widgets::EventNotHandled);
  // Choosing neither closes the popup nor moves the selection, so Enter and Tab both report
  // item102.
  EXPECT_EQ(w->HandleEvent(Key(tui::KeyEnter)), widgets::EventHandled);
  EXPECT_EQ(w->HandleEvent(Key(tui::KeyTab)), widgets::EventHandled);
  EXPECT_EQ(chosen, (std::vector<std::string>{"item102", "item102"}));

  EXPECT_EQ(w->HandleEvent(Mouse(3, 2, tui::ButtonNone)), widgets::EventHandled);
  EXPECT_EQ(w->Selected, 0) << "hovering selects";
  EXPECT_EQ(w->HandleEvent(Mouse(30, 2, tui::ButtonNone)), widgets::EventNotHandled);
  EXPECT_EQ(w->HandleEvent(Mouse(3, 3, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_EQ(chosen.back(), "item101");
  EXPECT_EQ(w->HandleEvent(Mouse(3, 3, tui::ButtonSecondary)), widgets::EventNotHandled);
  // A primary click outside is taken and dismisses, whereas the hover outside was passed on. Esc
  // adds the second dismissal.
  EXPECT_EQ(w->HandleEvent(Mouse(30, 3, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_EQ(w->HandleEvent(Key(tui::KeyEsc)), widgets::EventHandled);
  EXPECT_EQ(dismissed, 2);
}

TEST(CompletionPopup, SetItemsKeepsTheSelectionInside) {
  auto w = NewAutocompleteWidget(Numbered(25), "");
  // Showing index 14 as the last of ten rows takes offset 14 - 10 + 1 = 5; moveSelection scrolls
  // without a Render.
  for (int i = 0; i < 14; ++i) w->moveSelection(1);
  EXPECT_EQ(w->Selected, 14);
  EXPECT_EQ(w->scrollTop, 5);
  w->SetItems(Numbered(20));
  EXPECT_EQ(w->Selected, 14) << "still inside";
  EXPECT_EQ(w->scrollTop, 5) << "just far enough to show it";
  // Index 14 lies past the four new items, so the selection goes back to the top, not to the last
  // item.
  w->SetItems(Numbered(4));
  EXPECT_EQ(w->Selected, 0);
  EXPECT_EQ(w->scrollTop, 0);
  w->SetItems({});
  w->moveSelection(1);
  EXPECT_EQ(w->Selected, 0);
  widgets::VirtualSurface s(20, 5);
  w->Render(s);
  EXPECT_EQ(s.RowText(0), std::string(20, ' ')) << "an empty popup draws nothing";
}

}  // namespace
}  // namespace zuv::ui
