/*
 * Drives the text field with made-up key and mouse events and checks its text, cursor, selection
 * and drawn cells. The fixture builds fields that are focused, report changes to a list and read a
 * clock the test moves by hand. Tests of the mouse, scrolling and wrapped rows draw first, because
 * they lean on the layout of the last drawing. With the default prefix, three cells wide, an
 * unscrolled text column n is at screen column n + 3.
 */
#include "widgets/input.h"

#include <gtest/gtest.h>

#include "core/clipboard/clipboard.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Char;
using testing::Key;
using testing::Mouse;

class Input : public ::testing::Test {
 protected:
  void SetUp() override { clipboard::DisableSystem(); }

  // Replaces the caller's OnChange with the one that fills changes. Focus is needed because
  // handleKey refuses keys without it. The callbacks point at the fixture, so a field must not
  // outlive its test.
  std::shared_ptr<InputWidget> Make(InputConfig c = {}) {
    c.OnChange = [this](const std::string& t) { changes.push_back(t); };
    auto in = NewInputWidget(std::move(c));
    in->SetFocused(true);
    in->SetClock([this] { return now; });
    return in;
  }
  // One event per code point takes the same path as real typing, so undo grouping is tested too.
  void Type(InputWidget& in, std::string_view text) {
    for (char32_t r : DecodeRunes(text)) in.HandleEvent(Char(EncodeRunes(std::u32string(1, r))));
  }
  // Draws into a surface w × h at screen position (x, y).
  VirtualSurface Draw(InputWidget& in, int64_t w, int64_t h, int64_t x = 0, int64_t y = 0) {
    VirtualSurface s(w, h);
    // Mouse positions are screen cells, so the field must know its rectangle as well as the
    // surface it draws on.
    in.SetRect({x, y, w, h});
    in.Render(s);
    return s;
  }

  std::vector<std::string> changes;
  int64_t now = 1000000;
};

TEST_F(Input, TypingUndoesByWords) {
  auto in = Make();
  Type(*in, "ab cd");
  EXPECT_TRUE(in->Undo());
  EXPECT_EQ(in->Text(), "ab");
  EXPECT_EQ(in->Cursor(), 2);
  EXPECT_TRUE(in->Undo());
  EXPECT_EQ(in->Text(), "");
  EXPECT_FALSE(in->Undo());
  in->Redo();
  in->Redo();
  EXPECT_EQ(in->Text(), "ab cd");
  // Two spaces, or a tab, after a word start one group.
  auto t = Make();
  Type(*t, "a  \tb");
  t->Undo();
  EXPECT_EQ(t->Text(), "a");
}

TEST_F(Input, HistoryKeepsAHundredStates) {
  auto in = Make();
  // The 150 pastes store texts of 0 to 149 characters. The cap keeps the newest 100, those of 50
  // to 149, so the last Undo that works ends at 50.
  for (int i = 0; i < 150; ++i) {
    in->PasteText("x");
    in->HandleEvent(Key(tui::KeyLeft));  // breaks nothing recorded, keeps edits separate
  }
  int undos = 0;
  while (in->Undo()) ++undos;
  EXPECT_EQ(undos, 100);
  EXPECT_EQ(in->Text(), std::string(50, 'x'));
}

TEST_F(Input, RedoEmptiedByEditAndClearUndoable) {
  auto in = Make();
  Type(*in, "abc");
  in->Undo();
  in->HandleEvent(Key(tui::KeyCtrl_('Z'), "", tui::ModCtrl | tui::ModShift));
  EXPECT_EQ(in->Text(), "abc");
  in->Undo();
  // Typing stores a state, and storing one empties the redo stack.
  Type(*in, "x");
  EXPECT_FALSE(in->Redo());
  in->SetText("hello");
  // SetText emptied the history, so the state stored by Clear is the one Undo finds.
  in->Clear();
  EXPECT_EQ(in->Text(), "");
  in->HandleEvent(Key(tui::KeyCtrl_('Z'), "", tui::ModCtrl));
  EXPECT_EQ(in->Text(), "hello");
  in->SetText("new");
  EXPECT_FALSE(in->Undo());
}

TEST_F(Input, PasteNormalisesLineBreaks) {
  auto single = Make();
  single->PasteText("a\r\nb\rc\n\n");
  EXPECT_EQ(single->Text(), "a b c");
  InputConfig wc;
  wc.Wrap = true;
  auto wrapping = Make(wc);
  wrapping->PasteText("a\r\nb\rc\n\n");
  EXPECT_EQ(wrapping->Text(), "a\nb\nc");
  changes.clear();
  // Line breaks alone are trimmed to nothing, so the text stays and OnChange is not called.
  wrapping->PasteText("\n\r\n");
  EXPECT_TRUE(changes.empty());
  // One undo step for the whole paste.
  wrapping->Undo();
  EXPECT_EQ(wrapping->Text(), "");
}

TEST_F(Input, MaskedFieldRefusesCopyAndJumps) {
  InputConfig c;
  c.Mask = true;
  auto in = Make(c);
  in->SetText("secret pw");
  clipboard::Set("before");
  in->SelectAll();
  in->HandleEvent(Key(tui::KeyCtrl_('C'), "", tui::ModCtrl));
  in->HandleEvent(Key(tui::KeyCtrl_('X'), "", tui::ModCtrl));
  EXPECT_EQ(clipboard::Get(), "before");
  EXPECT_EQ(in->Text(), "secret pw");
  // Collapses the selection to its end, 9, so that Ctrl+Left starts there and crosses the space in
  // one jump to 0.
  in->HandleEvent(Key(tui::KeyRight));
  in->HandleEvent(Key(tui::KeyLeft, "", tui::ModCtrl));
  EXPECT_EQ(in->Cursor(), 0);
  in->HandleEvent(Key(tui::KeyRight, "", tui::ModCtrl));
  EXPECT_EQ(in->Cursor(), 9);
  VirtualSurface s = Draw(*in, 20, 1);
  EXPECT_EQ(CellOf(s, 3, 0).Ch, U'•');
  // The clock stands still between the two presses, so they count as a double click, which selects
  // the whole masked text rather than a word.
  in->HandleEvent(Mouse(4, 0, tui::ButtonPrimary));
  in->HandleEvent(Mouse(4, 0, 0));
  in->HandleEvent(Mouse(4, 0, tui::ButtonPrimary));
  in->HandleEvent(Mouse(4, 0, 0));
  EXPECT_EQ(in->Selection(), (std::pair<int64_t, int64_t>{0, 9}));
}

TEST_F(Input, WordMovesAndSelectionCollapse) {
  auto in = Make();
  in->SetText("foo bar");
  in->SetCursor(3);
  struct Step {
    tui::KeyEvent key;
    int64_t cursor;
  };
  // The cursor starts at 3, on the space, which is a run of its own: 3 to 4, 4 to 7, then back
  // over bar, the space and foo.
  for (const Step& st : {Step{{tui::KeyRight, "", tui::ModCtrl}, 4}, Step{{tui::KeyRight, "", tui::ModCtrl}, 7},
                         Step{{tui::KeyLeft, "", tui::ModCtrl}, 4}, Step{{tui::KeyLeft, "", tui::ModCtrl}, 3},
                         Step{{tui::KeyLeft, "", tui::ModCtrl}, 0}}) {
    in->HandleEvent(st.key);
    EXPECT_EQ(in->Cursor(), st.cursor);
  }
  in->SetCursor(1);
  in->HandleEvent(Key(tui::KeyRight, "", tui::ModShift));
  EXPECT_EQ(in->Selection(), (std::pair<int64_t, int64_t>{1, 2}));
  in->HandleEvent(Key(tui::KeyRight));
  EXPECT_EQ(in->Cursor(), 2);
  EXPECT_FALSE(in->HasSelection());
  in->HandleEvent(Key(tui::KeyEnd, "", tui::ModShift));
  in->HandleEvent(Key(tui::KeyLeft));
  EXPECT_EQ(in->Cursor(), 2);  // collapsed to the start, no further move
  // Ctrl+Backspace deletes the word run before the cursor.
  in->SetCursor(7);
  // wordLeft gives 4 from 7, so bar goes and the space stays.
  in->HandleEvent(Key(tui::KeyBackspace2, "", tui::ModCtrl));
  EXPECT_EQ(in->Text(), "foo ");
}

TEST_F(Input, ModifiedKeysAndTheControlMask) {
  auto in = Make();
  EXPECT_EQ(in->HandleEvent(Char("a", tui::ModAlt)), EventNotHandled);
  EXPECT_EQ(in->HandleEvent(Char("a", tui::ModCtrl)), EventNotHandled);
  EXPECT_EQ(in->HandleEvent(Key(tui::KeyUp)), EventNotHandled);
  EXPECT_EQ(in->HandleEvent(Key(tui::KeyEnter)), EventHandled);  // no OnSubmit: still handled
  in->SetText("copy me");
  in->SelectAll();
  // With the mask set to Super, Ctrl+C is no longer a command and Super+C takes its place.
  in->SetControlModifiers(std::make_shared<const uint16_t>(tui::ModSuper));
  clipboard::Set("");
  EXPECT_EQ(in->HandleEvent(Key(tui::KeyCtrl_('C'), "", tui::ModCtrl)), EventNotHandled);
  EXPECT_EQ(clipboard::Get(), "");
  EXPECT_EQ(in->HandleEvent(Char("c", tui::ModSuper)), EventHandled);
  EXPECT_EQ(clipboard::Get(), "copy me");
  // A key text of several code points inserts its first only.
  in->SetText("");
  in->HandleEvent(Char("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"));
  EXPECT_EQ(in->Text(), "\xF0\x9F\x91\x8D");
  in->SetFocused(false);
  EXPECT_EQ(in->HandleEvent(Char("x")), EventNotHandled);
}

TEST_F(Input, HorizontalScrollKeepsCursorVisible) {
  auto in = Make();
  in->SetText(std::string(30, 'a') + "");
  std::string t;
  for (int i = 0; i < 30; ++i) t += static_cast<char>('a' + i % 26);
  in->SetText(t);
  // Prefix " ❯ " takes 3 cells; the text area is 10 cells.
  VirtualSurface s = Draw(*in, 13, 1);
  // The cursor after the last character needs a cell too, so 30 + 1 - 10 = 21 columns are hidden:
  // the row starts at the letter with index 21, v, and ends in the blank cursor cell.
  EXPECT_EQ(s.RowText(0), " ❯ vwxyzabcd ");
  EXPECT_EQ(in->CursorPosition().X, 12);
  in->HandleEvent(Key(tui::KeyHome));
  s = Draw(*in, 13, 1);
  EXPECT_EQ(s.RowText(0), " ❯ abcdefghij");
  // After deleting so that the rest fits, nothing stays hidden at the left.
  in->SetText("abcdefghijklmn");
  s = Draw(*in, 13, 1);
  // The 14 characters above left an offset of 14 + 1 - 10 = 5; six characters fit, so it must fall
  // back to 0.
  in->SetText("abcdef");
  s = Draw(*in, 13, 1);
  EXPECT_EQ(in->ScrollOffset(), 0);
  EXPECT_EQ(s.RowText(0), " ❯ abcdef    ");
}

TEST_F(Input, WideCharacterAtTheEdgeAndPlaceholder) {
  auto in = Make();
  in->SetText("abcdefghi中");
  in->HandleEvent(Key(tui::KeyHome));
  VirtualSurface s = Draw(*in, 13, 1);
  // Nine letters fill columns 3 to 11 and leave one cell; the wide character needs two, so the
  // last cell stays blank.
  EXPECT_EQ(CellOf(s, 12, 0).Ch, U' ');
  InputConfig c;
  c.Placeholder = "Search";
  auto p = Make(c);
  s = Draw(*p, 13, 1);
  EXPECT_EQ(CellOf(s, 3, 0).Ch, U'S');
  EXPECT_EQ(CellOf(s, 3, 0).Style, 73);
  EXPECT_EQ(CellOf(s, 1, 0).Style, 12);  // prefix in the focused frame style
  EXPECT_EQ(p->CursorPosition().X, 3);
}

TEST_F(Input, ClicksDoubleClicksAndTripleClicks) {
  auto in = Make();
  in->SetText("foo_bar baz");
  Draw(*in, 20, 1);
  auto click = [&](int x) {
    in->HandleEvent(Mouse(x, 0, tui::ButtonPrimary));
    in->HandleEvent(Mouse(x, 0, 0));
  };
  click(5);  // text column 2
  EXPECT_EQ(in->Cursor(), 2);
  now += 100;
  // The underscore counts as a word character, so the second press, 100 ms after the first, takes
  // foo_bar, 0 to 7.
  click(5);
  EXPECT_EQ(in->Selection(), (std::pair<int64_t, int64_t>{0, 7}));
  now += 100;
  click(5);
  EXPECT_FALSE(in->HasSelection());
  now += 1000;
  click(10);  // the space
  now += 100;
  click(10);
  EXPECT_EQ(in->Selection(), (std::pair<int64_t, int64_t>{7, 8}));
  // A click on the prefix puts the cursor at the first visible character.
  now += 1000;
  click(0);
  EXPECT_EQ(in->Cursor(), 0);
}

TEST_F(Input, DragSelectsAndScrollsLeft) {
  auto in = Make();
  std::string t(30, 'x');
  in->SetText(t);
  Draw(*in, 13, 1);
  ASSERT_GT(in->ScrollOffset(), 0);
  int64_t start = in->ScrollOffset();
  EXPECT_EQ(in->HandleEvent(Mouse(8, 0, tui::ButtonPrimary)), EventCapture);
  EXPECT_TRUE(in->OwnsPointerCapture());
  // Screen column 1 lies left of the text, so the cursor goes one before the first visible
  // character; drawing then scrolls by one, and the next move can go one further.
  EXPECT_EQ(in->HandleEvent(Mouse(1, 0, tui::ButtonPrimary)), EventCapture);
  EXPECT_EQ(in->Cursor(), start - 1);
  Draw(*in, 13, 1);
  EXPECT_EQ(in->ScrollOffset(), start - 1);
  EXPECT_EQ(in->HandleEvent(Mouse(0, 0, tui::ButtonPrimary)), EventCapture);
  EXPECT_EQ(in->Cursor(), start - 2);
  EXPECT_EQ(in->HandleEvent(Mouse(0, 0, 0)), EventHandled);
  EXPECT_FALSE(in->OwnsPointerCapture());
  EXPECT_TRUE(in->HasSelection());
}

TEST_F(Input, ActionHitsAreInScreenCells) {
  auto in = Make();
  int clicked = 0;
  in->Actions = {{"Aa", false, [&clicked] { ++clicked; }}};
  VirtualSurface grid(40, 5);
  // The rectangle and the sub-surface must match: drawing uses columns of the sub-surface, while
  // hits are kept in screen cells.
  in->SetRect({20, 3, 13, 1});
  auto sub = grid.Sub({20, 3, 13, 1});
  in->Render(*sub);
  ASSERT_EQ(in->ActionHits.size(), 1u);
  // Text area 10 - actions width 3 = 7; the action starts at content column 3 + 7.
  EXPECT_EQ(in->ActionHits[0], (Rect{20 + 10, 3, 2, 1}));
  EXPECT_EQ(CellOf(grid, 30, 3).Style, 74);
  EXPECT_EQ(in->PointerShapeAt(30, 3), "pointer");
  EXPECT_EQ(in->HandleEvent(Mouse(30, 3, tui::ButtonPrimary)), EventCapture);
  EXPECT_EQ(in->HandleEvent(Mouse(30, 3, 0)), EventHandled);
  EXPECT_EQ(clicked, 1);
}

TEST_F(Input, WrappedRows) {
  auto rows = [](std::string_view t, int64_t w) {
    std::u32string rs = DecodeRunes(t);
    std::vector<std::string> out;
    for (const inputRow& r : wrapInputRows(rs, w))
      out.push_back(EncodeRunes(std::u32string_view(rs).substr(static_cast<size_t>(r.start),
                                                               static_cast<size_t>(r.end - r.start))));
    return out;
  };
  using V = std::vector<std::string>;
  // The break falls after a space, which stays on the upper row; a word longer than the row is cut
  // at the width.
  EXPECT_EQ(rows("aaaa bbbb", 5), (V{"aaaa ", "bbbb"}));
  EXPECT_EQ(rows("abcdefgh", 5), (V{"abcde", "fgh"}));
  EXPECT_EQ(rows("a\n\nb", 5), (V{"a", "", "b"}));
  // A final line feed opens an empty row, so the cursor has a place after it.
  EXPECT_EQ(rows("a\n", 5), (V{"a", ""}));
  EXPECT_EQ(rows("", 5), (V{""}));
}

TEST_F(Input, WrappingHeightsMarksAndKeys) {
  InputConfig c;
  c.Wrap = true;
  c.MinRows = 3;
  c.MaxRows = 4;
  c.Prefix = "> ";
  auto in = Make(c);
  // Empty text still takes MinRows, 3; the ten lines below are held to MaxRows, 4.
  EXPECT_EQ(in->Height(), 3);
  std::string t;
  for (int i = 0; i < 10; ++i) t += (i ? "\n" : "") + std::string("row") + std::to_string(i);
  in->SetText(t);
  VirtualSurface s = Draw(*in, 12, 4);
  EXPECT_EQ(in->Height(), 4);
  EXPECT_EQ(s.RowText(3), "  row9      ");  // the prefix stands on the first row only
  EXPECT_EQ(CellOf(s, 11, 0).Ch, U'↑');
  EXPECT_EQ(CellOf(s, 11, 0).Style, 73);
  in->HandleEvent(Key(tui::KeyHome, "", tui::ModCtrl));
  s = Draw(*in, 12, 4);
  EXPECT_EQ(s.RowText(0), "> row0      ");
  EXPECT_EQ(CellOf(s, 11, 3).Ch, U'↓');
  // One row high with content above and below.
  in->SetCursor(5);
  // row0 and its line feed take positions 0 to 4, so 5 is the start of row1, with lines on both
  // sides of the one shown.
  in->Config.MaxRows = 1;
  s = Draw(*in, 12, 1);
  EXPECT_EQ(CellOf(s, 11, 0).Ch, U'↕');
  // Up on the first row answers 0; Down across a shorter row keeps the column.
  auto k = Make(c);
  k->SetText("abcdef\nab\nabcdef");
  k->SetCursor(5);
  Draw(*k, 12, 4);
  EXPECT_EQ(k->HandleEvent(Key(tui::KeyUp)), EventNotHandled);
  // Row ab runs from 7 to 9, so column 5 is cut to its end, 9. The wanted column stays 5, and the
  // next row starts at 10, giving 15.
  EXPECT_EQ(k->HandleEvent(Key(tui::KeyDown)), EventHandled);
  EXPECT_EQ(k->Cursor(), 9);
  k->HandleEvent(Key(tui::KeyDown));
  EXPECT_EQ(k->Cursor(), 15);
  // Shift+Enter breaks the line; in a single-row field it is handled and does nothing.
  k->HandleEvent(Key(tui::KeyEnter, "", tui::ModShift));
  EXPECT_EQ(k->Text(), "abcdef\nab\nabcde\nf");
  auto single = Make();
  EXPECT_EQ(single->HandleEvent(Key(tui::KeyEnter, "", tui::ModShift)), EventHandled);
  EXPECT_EQ(single->Text(), "");
}

TEST_F(Input, EndOnASoftWrappedRowStaysOnIt) {
  InputConfig c;
  c.Wrap = true;
  c.Prefix = "> ";
  auto in = Make(c);
  in->SetText("aaaa bbbb");
  Draw(*in, 8, 3);  // text width 6, rows at 5: "aaaa " and "bbbb"
  in->SetCursor(1);
  // Position 5 is already the start of the second row, so End on the first stops at 4, before the
  // trailing space.
  in->HandleEvent(Key(tui::KeyEnd));
  EXPECT_EQ(in->Cursor(), 4);
  in->SetCursor(6);
  in->HandleEvent(Key(tui::KeyEnd));
  EXPECT_EQ(in->Cursor(), 9);
  EXPECT_EQ(in->HeightAtWidth(8), 2);
}

TEST_F(Input, BorderedFrameAndTitle) {
  InputConfig c;
  c.Bordered = true;
  c.Title = "Name";
  auto in = Make(c);
  in->SetText("hi");
  VirtualSurface s = Draw(*in, 12, 3);
  EXPECT_EQ(s.RowText(0), "╭ Name ────╮");
  // Column 0 is the border and column 1 a blank, so text starts at 2 and the cursor after two
  // letters is at 4.
  EXPECT_EQ(s.RowText(1), "│ hi       │");
  EXPECT_EQ(CellOf(s, 0, 0).Style, 12);
  EXPECT_EQ(in->Height(), 3);
  CursorPos cp = in->CursorPosition();
  EXPECT_EQ(cp.X, 4);
  EXPECT_EQ(cp.Y, 1);
}

}  // namespace
}  // namespace zuv::widgets
