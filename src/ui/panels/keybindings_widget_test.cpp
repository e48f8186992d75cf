/*
 * Drives the key-binding editor and the key tester with made-up key and mouse events and checks
 * their public state, the drawn text and the host callbacks. The fixture plays the host: shortcuts
 * and defaults come from two maps, and changes are logged as short strings, so a test compares the
 * whole call history at once. Tests that click render first, because rendering sets the regions
 * the mouse handling uses.
 */
#include "ui/panels/keybindings_widget.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tui/key.h"
#include "widgets/surface.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using widgets::testing::Char;
using widgets::testing::Key;
using widgets::testing::Mouse;

command::Command cmd(std::string id, std::string title, std::vector<std::string> keywords = {}) {
  return {std::move(id), std::move(title), "", std::move(keywords), nullptr, false};
}

std::vector<command::Command> manyCommands(int n) {
  std::vector<command::Command> out;
  for (int i = 0; i < n; ++i) {
    char title[16];
    // Two digits make title order equal number order for up to 100 commands, so an entry's index
    // is its number.
    std::snprintf(title, sizeof title, "Cmd %02d", i);
    out.push_back(cmd("c." + std::to_string(i), title));
  }
  return out;
}

// The callbacks hold the fixture's address, so it has to stay where it was built. The maps are
// read at call time, and a test may fill them after construction.
struct Fixture {
  std::shared_ptr<KeybindingsWidget> w;
  std::map<std::string, std::string> keys, defaults;
  std::vector<std::string> calls;
  explicit Fixture(std::vector<command::Command> cmds = {
                       cmd("file.save", "Save File", {"write"}), cmd("help.about", "About"),
                       cmd("search.find", "Find", {"search"}), cmd("editor.undo", "Undo")}) {
    w = NewKeybindingsWidget(cmds);
    w->GetShortcut = [this](const std::string& id) { return keys.count(id) ? keys[id] : ""; };
    w->GetDefault = [this](const std::string& id) { return defaults.count(id) ? defaults[id] : ""; };
    w->OnEdit = [this](const std::string& id, const std::string& k) {
      calls.push_back("edit " + id + " " + k);
    };
    w->OnReset = [this](const std::string& id) { calls.push_back("reset " + id); };
    w->OnClear = [this](const std::string& id) { calls.push_back("clear " + id); };
    w->OnDismiss = [this] { calls.push_back("dismiss"); };
    w->OnHelp = [this] { calls.push_back("help"); };
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& e : w->items) out.push_back(e.Title);
    return out;
  }
  // Returns the rows as text and, as a side effect, updates the widget's box, scrollbar and button
  // positions.
  std::vector<std::string> screen(int64_t width, int64_t height) {
    widgets::VirtualSurface s(width, height);
    w->Render(s);
    std::vector<std::string> rows;
    for (int64_t y = 0; y < height; ++y) rows.push_back(s.RowText(y));
    return rows;
  }
  void send(const tui::Event& ev) { w->HandleEvent(ev); }
};

TEST(KeybindingsWidgetTest, FilterOrdersTitlesFirstAndHalvesKeywordsAndIds) {
  Fixture f;
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"About", "Find", "Save File", "Undo"}));
  // Blanks are trimmed away, so this is the same as no filter.
  f.w->SetFilter("   ");
  EXPECT_EQ(f.titles().size(), 4u);
  EXPECT_EQ(f.w->selected, 0);
  // "search" is Find's keyword (halved) and the start of nothing's title.
  f.w->SetFilter("search");
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"Find"}));
  // "f" starts the title Find and is inside "file.save": the title wins.
  f.w->SetFilter("fi");
  // Save File matches as well, through "File" in its title and the start of its id.
  ASSERT_GE(f.titles().size(), 2u);
  EXPECT_EQ(f.titles()[0], "Find");
  // The current shortcut text matches like a title.
  f.keys["editor.undo"] = "Ctrl+Z";
  f.w->SetFilter("ctrl+z");
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"Undo"}));
}

TEST(KeybindingsWidgetTest, NavigationWrapsAndBackspaceDeleteActOnTheSelection) {
  Fixture f;
  // The list is in title order, so Up from About, index 0, wraps to Undo, index 3.
  f.send(Key(tui::KeyUp));
  EXPECT_EQ(f.w->selected, 3);
  f.send(Key(tui::KeyDown));
  EXPECT_EQ(f.w->selected, 0);
  // The filter is empty, so Backspace resets the binding instead of editing text.
  f.send(Key(tui::KeyBackspace2));
  f.send(Key(tui::KeyDelete));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"reset help.about", "clear help.about"}));
  f.w->SetFilter("zzzz");
  ASSERT_TRUE(f.w->items.empty());
  // With no entries the arrow keys must leave the selection at 0.
  f.send(Key(tui::KeyUp));
  f.send(Key(tui::KeyDown));
  EXPECT_EQ(f.w->selected, 0);
  f.send(Key(tui::KeyBackspace2));  // edits the filter now
  EXPECT_EQ(f.w->input->Text(), "zzz");
  // Tab walks the footer buttons; Enter activates the focused one.
  f.calls.clear();
  // From -1, five steps visit 0 to 4 and stop on Help. After Enter, Shift+Tab goes to 3, the first
  // Escape leaves the footer and the second one dismisses the box.
  for (int i = 0; i < 5; ++i) f.send(Key(tui::KeyTab));
  EXPECT_EQ(f.w->focusedAction, 4);
  f.send(Key(tui::KeyEnter));
  f.send(Key(tui::KeyBacktab));
  f.send(Key(tui::KeyEsc));
  EXPECT_EQ(f.w->focusedAction, -1);
  f.send(Key(tui::KeyEsc));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"help", "dismiss"}));
}

TEST(KeybindingsWidgetTest, RecordingKeysAndChords) {
  struct Case {
    const char* what;
    std::vector<tui::Event> keys;
    std::string want;  // empty: nothing recorded
  };
  // The key carries a letter code and no text, so its name has to come from the code.
  const tui::Event ctrlK = Key(tui::KeyCtrl_('K'), "", tui::ModCtrl);
  const tui::Event ctrlC = Key(tui::KeyCtrl_('C'), "", tui::ModCtrl);
  const tui::Event enter = Key(tui::KeyEnter);
  std::vector<Case> cases = {
      {"ctrl+k enter", {ctrlK, enter}, "ctrl+k"},
      {"chord", {ctrlK, ctrlC}, "ctrl+k ctrl+c"},
      {"enter first", {enter}, "enter"},
      {"escape", {ctrlK, Key(tui::KeyEsc)}, ""},
      {"backtab with shift", {Key(tui::KeyBacktab, "", tui::ModShift), enter}, "shift+shift+tab"},
      {"unnamed key", {Key(tui::KeyPause), enter}, "0x115"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, so neither the call log nor a half-recorded chord carries over.
    Fixture f;
    // This Enter opens recording and is not recorded itself; the "enter first" case sends a second
    // one.
    f.send(Key(tui::KeyEnter));  // starts recording on "About"
    ASSERT_TRUE(f.w->recording);
    for (const auto& k : c.keys) f.send(k);
    EXPECT_FALSE(f.w->recording);
    std::vector<std::string> want;
    if (!c.want.empty()) want.push_back("edit help.about " + c.want);
    EXPECT_EQ(f.calls, want);
  }
}

TEST(KeybindingsWidgetTest, ChangedShortcutsAreMarkedClearedOnesShowNothing) {
  Fixture f;
  // Three situations: Save File is at its default, About differs from its default, and Find has a
  // default but no current shortcut, so nothing may appear in its row.
  f.keys = {{"file.save", "Ctrl+S"}, {"help.about", "F1"}};
  f.defaults = {{"file.save", "Ctrl+S"}, {"help.about", "F2"}, {"search.find", "Ctrl+F"}};
  auto rows = f.screen(80, 20);
  // Gives the first row holding the title, or an empty string if there is none; the checks for a
  // missing text would pass on that too.
  auto rowOf = [&](const std::string& title) {
    for (const auto& r : rows)
      if (r.find(title) != std::string::npos) return r;
    return std::string();
  };
  EXPECT_NE(rowOf("About").find("* F1"), std::string::npos);
  EXPECT_NE(rowOf("Save File").find("Ctrl+S"), std::string::npos);
  EXPECT_EQ(rowOf("Save File").find("*"), std::string::npos);
  EXPECT_EQ(rowOf("Find").find("Ctrl+F"), std::string::npos);
}

TEST(KeybindingsWidgetTest, BoxSizeLimitsApplyInOrder) {
  struct Case {
    int n;
    // Width 30 gives 21, then 40, then 26. Height 5 gives 10, then 3, then 7, so one row is left.
    // Forty entries ask for 46 rows and get 18, of which 12 are list rows.
    int64_t w, h, boxW, boxH, rows;
  } cases[] = {
      {4, 30, 24, 26, 10, 4},
      {4, 80, 5, 56, 7, 1},
      {40, 80, 40, 56, 18, 12},
  };
  for (const auto& c : cases) {
    Fixture f(manyCommands(c.n));
    f.screen(c.w, c.h);
    EXPECT_EQ(f.w->boxW, c.boxW) << c.w;
    EXPECT_EQ(f.w->boxH, c.boxH) << c.h;
    EXPECT_EQ(f.w->visibleItems, c.rows);
  }
}

TEST(KeybindingsWidgetTest, DraggingTheThumbKeepsTheSelectionInView) {
  Fixture f(manyCommands(40));
  f.screen(80, 40);
  ASSERT_TRUE(f.w->showScroll);
  const int x = static_cast<int>(f.w->scrollbar.X), y = static_cast<int>(f.w->scrollbar.Y);
  // The list is at the top, so the bar's first row is where the thumb starts. Moving 11 rows down
  // reaches the last of the 12 rows.
  EXPECT_EQ(f.w->HandleEvent(Mouse(x, y, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_EQ(f.w->HandleEvent(Mouse(x, y + 11, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_GT(f.w->scrollOffset, 0);
  // The selection began at 0, so it passes only if the drag took it along.
  EXPECT_GE(f.w->selected, f.w->scrollOffset);
  EXPECT_LT(f.w->selected, f.w->scrollOffset + f.w->visibleItems);
  // A mouse event without a button is the release that ends the drag.
  f.w->HandleEvent(Mouse(x, y + 11, tui::ButtonNone));
  EXPECT_FALSE(f.w->OwnsPointerCapture());
}

TEST(KeybindingsWidgetTest, FooterButtonsAndRowsTakeClicks) {
  Fixture f;
  auto rows = f.screen(80, 20);
  f.send(Mouse(static_cast<int>(f.w->btnHelp.X), static_cast<int>(f.w->btnHelp.Y), tui::ButtonPrimary));
  // Rows start at boxY + 3, so boxY + 5 is the third entry, Save File.
  f.send(Mouse(static_cast<int>(f.w->boxX + 3), static_cast<int>(f.w->boxY + 5), tui::ButtonPrimary));
  EXPECT_EQ(f.w->selected, 2);
  f.send(Mouse(static_cast<int>(f.w->btnEdit.X), static_cast<int>(f.w->btnEdit.Y), tui::ButtonPrimary));
  EXPECT_TRUE(f.w->recording);
  // Drawn again because the prompt in the row comes from Render, not from the click.
  rows = f.screen(80, 20);
  EXPECT_NE(rows[static_cast<size_t>(f.w->boxY + 5)].find("Press key..."), std::string::npos);
  // A first key is shown and held, waiting for Enter or a second step.
  f.send(Key(tui::KeyF(3)));
  rows = f.screen(80, 20);
  EXPECT_NE(rows[static_cast<size_t>(f.w->boxY + 5)].find("f3 ..."), std::string::npos);
  // Clicking a row drops the pending key, so the log still holds nothing but the help call.
  f.send(Mouse(static_cast<int>(f.w->boxX + 3), static_cast<int>(f.w->boxY + 3), tui::ButtonPrimary));
  EXPECT_FALSE(f.w->recording);
  EXPECT_EQ(f.calls, std::vector<std::string>{"help"});
}

struct Tester {
  std::shared_ptr<KeyTesterWidget> t = NewKeyTesterWidget("Press any key combination...");
  Tester() {
    // Knows a single chord, so a binding shows up only if both steps are looked up as one string.
    t->LookupBinding = [](const std::string& k) {
      return k == "ctrl+k ctrl+c" ? std::string("editor.comment") : "";
    };
  }
};

TEST(KeyTesterTest, ChordsAlternateAndEachKeyIsLookedUp) {
  Tester x;
  x.t->HandleEvent(Key(tui::KeyCtrl_('K'), "", tui::ModCtrl));
  EXPECT_EQ(x.t->lines[0], "ctrl+k");
  EXPECT_EQ(x.t->lines[2], "Bound to: (none)");
  x.t->HandleEvent(Key(tui::KeyCtrl_('C'), "", tui::ModCtrl));
  EXPECT_EQ(x.t->lines[0], "ctrl+k ctrl+c");
  EXPECT_EQ(x.t->lines[2], "Bound to: editor.comment");
  // 67 is the code of "C". The key brought no text, so the rune is shown as a NUL.
  EXPECT_EQ(x.t->lines[3], "Key: 67  Rune: \"\\x00\"  Mod: 2");
  // The chord ended with the second key, so Tab starts afresh. It does bring text, which is shown
  // escaped.
  x.t->HandleEvent(Key(tui::KeyTab, "\t"));
  EXPECT_EQ(x.t->lines[0], "tab");
  EXPECT_EQ(x.t->lines[3], "Key: 9  Rune: \"\\t\"  Mod: 0");
  EXPECT_EQ(x.t->lines.size(), 6u);
}

TEST(KeyTesterTest, BoxPlacementAndTheStartingLine) {
  struct Case {
    // Width 20 leaves 16 columns from column 2, and height 24 puts the box at (24 - 10) / 2 = 7.
    // Width 80 is capped at 50 from column 15, and height 8 would give -1, raised to 1.
    int64_t w, h, x, y, boxW;
  } cases[] = {{20, 24, 2, 7, 16}, {80, 8, 15, 1, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    Tester x;
    widgets::VirtualSurface s(c.w, c.h);
    x.t->Render(s);
    // Counts cells, not bytes, since the border characters take several bytes in UTF-8.
    EXPECT_EQ(widgets::testing::CellColumnOf(s.RowText(c.y), "┌"), c.x);
    EXPECT_EQ(widgets::testing::CellColumnOf(s.RowText(c.y), "┐"), c.x + c.boxW - 1);
    // In the second case the bottom border would be on row 10 of 8, so there is nothing to check.
    if (c.y + 9 < c.h) {
      EXPECT_EQ(widgets::testing::CellColumnOf(s.RowText(c.y + 9), "└"), c.x);
    }
  }
  Tester x;
  widgets::VirtualSurface s(80, 24);
  x.t->Render(s);
  // The box starts on row 7, so its first line is on row 9 and the hint on row 15.
  EXPECT_NE(s.RowText(9).find("Press any key combination..."), std::string::npos);
  EXPECT_NE(s.RowText(15).find(" Close (Esc) "), std::string::npos);
  bool dismissed = false;
  x.t->OnDismiss = [&] { dismissed = true; };
  x.t->HandleEvent(Key(tui::KeyEsc));
  EXPECT_TRUE(dismissed);
  // Escape went to the callback and was not analysed as a key, so the starting line is still the
  // sole one.
  EXPECT_EQ(x.t->lines.size(), 1u);
}

}  // namespace
}  // namespace zuv::ui
