/*
 * Drives the replace bar with keys, presses and drawings against a small host whose text really
 * changes. Because replacements edit the line that later searches read, the tests can follow the
 * index and the shown hit through a whole replace and search cycle. The host also records searches
 * and visited hits, which shows when the bar must stay quiet.
 */
#include "ui/panels/replace_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icons/icons.h"
#include "ui/panels/testing_find_bar_test.h"
#include "widgets/surface.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using widgets::testing::Char;
using widgets::testing::Key;
using widgets::testing::Mouse;

// A replace bar over one line of text that its replacements really change.
struct Bar : HostedBar<ReplaceBarWidget> {
  explicit Bar(std::string line) : HostedBar(NewReplaceBarWidget(), {std::move(line)}) {
    // One-byte characters only: columns are bytes here.
    w->OnReplace = [this](const FindMatch& m, const std::string& with) {
      // In "a b a b a" the third hit is at column 8 with length 1, so replacing it with "c" gives
      // "a b a b c".
      lines[0].replace(static_cast<size_t>(m.Col), static_cast<size_t>(m.Len), with);
    };
  }
  // Sends one key per byte, so it suits ASCII text only. In the search row each character runs a
  // search of its own.
  void type(const std::string& s) {
    for (char c : s) w->HandleEvent(Char(std::string(1, c)));
  }
  // Needed before any mouse event, since it fills in the layout. The bar sits at the origin, so
  // its own and the screen coordinates agree.
  widgets::VirtualSurface draw() {
    widgets::VirtualSurface s(60, 10);
    w->SetRect({0, 0, 60, 10});
    w->Render(s);
    return s;
  }
};

TEST(ReplaceBar, OnlyTheSearchRowSearches) {
  Bar b("one two one");
  b.type("one");
  EXPECT_EQ(b.w->Matches.size(), 2u);
  // Moved off 0 so that an unwanted reset would show.
  b.w->Current = 1;
  const int searches = b.searches;
  b.w->HandleEvent(Key(tui::KeyTab));
  b.type("1");
  EXPECT_EQ(b.w->ReplaceInput->Text(), "1");
  EXPECT_EQ(b.searches, searches) << "typing a replacement never searches";
  EXPECT_EQ(b.w->Current, 1);
  b.w->HandleEvent(Key(tui::KeyTab));
  b.type("x");
  EXPECT_EQ(b.w->Query(), "onex");
  EXPECT_EQ(b.w->Current, 0);
  // The single "x" accounts for exactly one more search, and the reset above comes from the same
  // edit.
  EXPECT_EQ(b.searches, searches + 1);
}

TEST(ReplaceBar, ReplacingKeepsTheIndexOrWrapsToTheFirst) {
  struct Case {
    std::string line, query, with;
    int64_t current;
    std::string after;
    int64_t currentAfter;
    FindMatch shown;
  } cases[] = {
      // The last of three goes: index 2 is past the end, so the first hit shows.
      {"a b a b a", "a", "c", 2, "a b a b c", 0, {0, 0, 1}},
      // The replacement still matches: the same index is the inserted text.
      {"a b a", "a", "aa", 0, "aa b a", 0, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    Bar b(c.line);
    b.type(c.query);
    b.w->Current = c.current;
    b.w->HandleEvent(Key(tui::KeyTab));
    b.type(c.with);
    // Typing the query already visited hits; clearing leaves only what the replacement itself
    // shows.
    b.visited.clear();
    EXPECT_EQ(b.w->HandleEvent(Key(tui::KeyEnter)), widgets::EventHandled);
    EXPECT_EQ(b.lines[0], c.after) << c.line;
    EXPECT_EQ(b.w->Current, c.currentAfter) << c.line;
    // One visit, although the replacement searches before and after: the search before it does not
    // navigate.
    ASSERT_EQ(b.visited.size(), 1u) << c.line;
    EXPECT_EQ(b.visited[0], c.shown) << c.line;
  }

  Bar none("xyz");
  none.type("q");
  none.w->HandleEvent(Key(tui::KeyTab));
  int replaced = 0;
  // Counts calls in place of the editing callback, so even a replacement that changed nothing
  // would be noticed.
  none.w->OnReplace = [&](const FindMatch&, const std::string&) { ++replaced; };
  none.w->HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(replaced, 0) << "no hit, nothing to replace";
}

TEST(ReplaceBar, AltKeysTabAndFocus) {
  Bar b("a A");
  b.type("a");
  EXPECT_EQ(b.w->HandleEvent(Char("r", tui::ModAlt)), widgets::EventHandled) << "without OnReplaceAll";
  EXPECT_EQ(b.lines[0], "a A");
  int all = 0;
  b.w->OnReplaceAll = [&](const std::string& q, const std::string& with, const SearchOptions&) {
    ++all;
    EXPECT_EQ(q, "a");
    EXPECT_EQ(with, "");
  };
  b.w->HandleEvent(Char("r", tui::ModAlt));
  EXPECT_EQ(all, 1);
  // Alt+R must replace all and leave the regex option alone, which belongs to Alt+X.
  EXPECT_FALSE(b.w->Options.UseRegex);
  b.w->HandleEvent(Char("x", tui::ModAlt));
  EXPECT_TRUE(b.w->Options.UseRegex);
  b.w->HandleEvent(Char("c", tui::ModAlt));
  EXPECT_TRUE(b.w->Options.CaseSensitive);
  // With case respected, only the first letter of "a A" is still a hit; before that both were.
  EXPECT_EQ(b.w->Matches.size(), 1u);

  EXPECT_EQ(b.w->FocusedInput(), b.w->SearchInput);
  b.w->HandleEvent(Key(tui::KeyTab));
  EXPECT_EQ(b.w->FocusedInput(), b.w->ReplaceInput);
  b.w->HandleEvent(Key(tui::KeyTab));
  EXPECT_EQ(b.w->FocusedInput(), b.w->SearchInput);
  EXPECT_EQ(b.w->HandleEvent(Key(tui::KeyF1)), widgets::EventHandled) << "focused, every key is the bar's";

  b.draw();
  // The point lies outside the frame, so the press takes the focus away and the next key is left
  // to others.
  b.w->HandleEvent(Mouse(1, 1, tui::ButtonPrimary));
  EXPECT_EQ(b.w->FocusedInput(), nullptr);
  EXPECT_EQ(b.w->HandleEvent(Key(tui::KeyF1)), widgets::EventNotHandled);
  // A press on the replace row focuses that field.
  const auto r = b.w->layout.barRect;
  // The position is taken from the drawn layout, two rows below the top of the frame, so it
  // follows the frame wherever it is placed.
  b.w->HandleEvent(
      Mouse(static_cast<int>(b.w->layout.inputX + 1), static_cast<int>(r.Y + 2), tui::ButtonPrimary));
  EXPECT_EQ(b.w->FocusedInput(), b.w->ReplaceInput);
}

TEST(ReplaceBar, ReplaceAllButtonFollowsTheIconMode) {
  Bar b("x");
  // The mode is set before drawing because the label is chosen during Render. The setting is
  // global, and "none" stays in force after this test.
  icons::Configure("nerd-font", {});
  auto nerd = b.draw();
  const std::string glyph = b.w->ReplaceInput->Actions[1].Label;
  icons::Configure("none", {});
  auto plain = b.draw();
  EXPECT_EQ(b.w->ReplaceInput->Actions[1].Label, "All");
  EXPECT_NE(glyph, "All");
  // In icon mode the label is a single character, so it takes less room than the word.
  EXPECT_EQ(widgets::DecodeRunes(glyph).size(), 1u);
  // In replace mode the arrows show even without hits; the frame has four rows.
  EXPECT_NE(plain.RowText(5).find("\u25B2 \u25BC"), std::string::npos);
  EXPECT_EQ(b.w->layout.barRect.H, 4);
  EXPECT_NE(plain.RowText(6).find("All"), std::string::npos);
  EXPECT_EQ(nerd.RowText(6).find("All"), std::string::npos);
}

}  // namespace
}  // namespace zuv::ui
