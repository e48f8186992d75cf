/*
 * Drives the command palette without a terminal: a test sets the query text or sends key and mouse
 * events, then checks the rows, the palette's state and the callbacks that fired. The fixture
 * wires callbacks to recorders and draws onto an in-memory surface whose rows come back as text.
 * Setting the input's text refilters at once, so rows can be checked without drawing. Mouse events
 * are matched against the box of the last draw, so a test that clicks draws first. On an 80 × 25
 * screen the box starts at row 2 and its list at row 5, which the row indexes rely on.
 */
#include "ui/panels/selectdialog_widget.h"

#include <gtest/gtest.h>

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

command::Command cmd(std::string id, std::string title, std::vector<std::string> keywords = {},
                     std::string shortcut = "") {
  // The aggregate wants the shortcut before the keywords, the reverse of the parameters, so the
  // two must not be passed straight through in order.
  return {std::move(id), std::move(title), std::move(shortcut), std::move(keywords), nullptr, false};
}

// Commands as the registry lists them: by title.
std::vector<command::Command> sampleCommands() {
  // Tests reach rows by index (2 is "Go to Line"), so a new entry shifts them. "jump" and "colors"
  // occur in no title, so a hit on them proves keyword matching.
  return {cmd("help.about", "About ZUV Editor"), cmd("command.palette", "Command Palette", {}, "Ctrl+P"),
          cmd("editor.goToLine", "Go to Line", {"editor", "navigate", "jump"}, "Ctrl+G"),
          cmd("file.save", "Save File", {}, "Ctrl+S"), cmd("theme.switch", "Switch Theme", {"colors"})};
}

std::vector<std::string> labels(const SelectDialogWidget& p) {
  std::vector<std::string> out;
  for (const auto& it : p.Items) out.push_back(it.Label);
  return out;
}

// The path comes back as the row's ID and is what OnOpenFile receives.
std::vector<PaletteFile> manyFiles(int n) {
  std::vector<PaletteFile> out;
  for (int i = 0; i < n; ++i) out.push_back({"f" + std::to_string(i), "/w/f" + std::to_string(i)});
  return out;
}

// The callbacks capture this, so a copy would share the palette and still record into the
// original; build one in place per test.
struct Fixture {
  std::shared_ptr<SelectDialogWidget> p = NewSelectDialogWidget(sampleCommands());
  std::vector<std::string> executed, opened, selections;
  std::vector<int64_t> lines;
  int dismissed = 0, requests = 0;
  Fixture() {
    p->OnExecute = [this](const std::string& id) { executed.push_back(id); };
    p->OnOpenFile = [this](const std::string& path) { opened.push_back(path); };
    p->OnGoToLine = [this](int64_t n) { lines.push_back(n); };
    p->OnDismiss = [this] { ++dismissed; };
    p->OnRequestFiles = [this] { ++requests; };
  }
  // Drawing also refreshes the box and the visible row count that later mouse events and checks
  // read.
  std::vector<std::string> screen(int64_t w, int64_t h) {
    widgets::VirtualSurface s(w, h);
    p->Render(s);
    std::vector<std::string> rows;
    for (int64_t y = 0; y < h; ++y) rows.push_back(s.RowText(y));
    return rows;
  }
};

TEST(SelectDialog, OpensInCommandModeWithEveryCommandByTitle) {
  Fixture f;
  EXPECT_EQ(f.p->Input->Text(), ">");
  EXPECT_EQ(f.p->mode, paletteCommands);
  EXPECT_EQ(labels(*f.p), (std::vector<std::string>{"About ZUV Editor", "Command Palette", "Go to Line",
                                                     "Save File", "Switch Theme"}));
  EXPECT_EQ(f.p->Selected, 0);
  EXPECT_EQ(f.p->Items[1].Detail, "Ctrl+P");
  // The help lists are filled before help mode is ever entered, with one entry for each of the
  // five commands.
  EXPECT_EQ(f.p->helpTopics.size(), 6u);
  EXPECT_EQ(f.p->helpCommands.size(), 5u);

  auto rows = f.screen(80, 25);
  EXPECT_NE(rows[5].find("About ZUV Editor"), std::string::npos);
  EXPECT_NE(rows[6].find("Ctrl+P"), std::string::npos);

  f.p->HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(f.executed, (std::vector<std::string>{"help.about"}));
}

TEST(SelectDialog, CommandQueriesRankTitlesAboveHalfScoredKeywords) {
  Fixture f;
  // Blanks after ">" do not count towards the query.
  f.p->Input->SetText(">  colors");
  ASSERT_EQ(labels(*f.p), (std::vector<std::string>{"Switch Theme"}));
  f.p->Input->SetText(">jump");
  EXPECT_EQ(labels(*f.p), (std::vector<std::string>{"Go to Line"}));
  // "Go" is a title prefix (1100); "navigate" as a keyword would only count half.
  f.p->Input->SetText(">go");
  EXPECT_EQ(labels(*f.p).front(), "Go to Line");
  f.p->Input->SetText(">zzz");
  EXPECT_TRUE(f.p->Items.empty());
  // Enter with no rows must do nothing, although Selected is still a number.
  f.p->HandleEvent(Key(tui::KeyEnter));
  EXPECT_TRUE(f.executed.empty());
}

// Each text typed a key at a time lists what a fresh palette lists for it: a query that
// grew, shrank, changed in the middle, or left command mode and came back.
TEST(SelectDialog, TypingKeyByKeyListsWhatTheWholeQueryLists) {
  std::vector<command::Command> commands = sampleCommands();
  commands.push_back(cmd("git.open", "Git: Open Current Changes", {"diff"}));
  commands.push_back(cmd("git.opené", "Git: Open é", {}));
  // The long-lived palette remembers its last command query and the matches, so stale matches
  // would show up here as missing rows. The list covers growth (">gi" to ">git"), shrinking
  // (">git: op" to ">git:"), an edit in the middle (">git:" to ">gt"), a trip through file mode
  // ("s"), a leading blank and a non-ASCII letter.
  const std::vector<std::string> typed = {">", ">g", ">gi", ">git", ">git:", ">git: o", ">git: op", ">git:",
                                          ">gt", ">s", ">sa", ">sw", ">save", ">", "s", ">s", "> o", "> op", ">ope", ">open é"};
  auto typing = NewSelectDialogWidget(commands);
  for (const std::string& text : typed) {
    typing->Input->SetText(text);
    auto fresh = NewSelectDialogWidget(commands);
    fresh->Input->SetText(text);
    EXPECT_EQ(labels(*typing), labels(*fresh)) << text;
  }
}

TEST(SelectDialog, FileModeRequestsOnceAndShowsLoadingUntilDelivery) {
  Fixture f;
  // With no mode character, even the empty query means file mode.
  f.p->Input->SetText("");
  EXPECT_EQ(f.p->mode, paletteFiles);
  EXPECT_EQ(f.requests, 1);
  EXPECT_TRUE(f.p->filesLoading);
  auto rows = f.screen(80, 25);
  EXPECT_NE(rows[5].find("Loading…"), std::string::npos);
  // One row for the loading text.
  EXPECT_EQ(f.p->visibleItems, 1);

  // Refiltering while the files are still pending must not ask for them again.
  f.p->Input->SetText("x");
  f.p->Input->SetText("");
  EXPECT_EQ(f.requests, 1);

  f.p->SetFiles(manyFiles(150));
  EXPECT_FALSE(f.p->filesLoading);
  EXPECT_EQ(f.p->Input->Text(), "");
  // 150 files are delivered, but the rows stop at kFileLimit.
  ASSERT_EQ(f.p->Items.size(), 100u);
  EXPECT_EQ(f.p->Items[0].ID, "/w/f0");
  rows = f.screen(80, 25);
  EXPECT_EQ(rows[5].find("Loading"), std::string::npos);
  EXPECT_NE(rows[5].find("f0"), std::string::npos);

  f.p->HandleEvent(Key(tui::KeyDown));
  f.p->HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(f.opened, (std::vector<std::string>{"/w/f1"}));
}

TEST(SelectDialog, ADeliveryOutsideFileModeOnlyStoresTheList) {
  Fixture f;
  // Entering file mode sends the request; the delivery below then arrives after the user has gone
  // back to commands.
  f.p->Input->SetText("");
  f.p->Input->SetText(">");
  f.p->HandleEvent(Key(tui::KeyDown));
  f.p->SetFiles(manyFiles(3));
  EXPECT_EQ(f.p->mode, paletteCommands);
  EXPECT_EQ(labels(*f.p).size(), 5u);
  EXPECT_EQ(f.p->Selected, 1);
  // The stored list serves this query, so no second request goes out.
  f.p->Input->SetText("f2");
  ASSERT_EQ(f.p->Items.size(), 1u);
  EXPECT_EQ(f.p->Items[0].ID, "/w/f2");
  EXPECT_EQ(f.requests, 1);
}

TEST(SelectDialog, LineModeParsesASignedNumberOnly) {
  // A want of 0 means OnGoToLine is not called, which cannot clash with a real result because
  // lines start at 1. Zero and negative numbers are raised to 1, while a blank, trailing text or a
  // number too big for 64 bits is refused.
  const std::pair<const char*, int64_t> cases[] = {
      {":", 0}, {":ab", 0}, {":12:5", 0}, {": 4", 0}, {":99999999999999999999", 0},
      {":0", 1}, {":-3", 1}, {":+7", 7}, {":42", 42},
  };
  for (const auto& [query, want] : cases) {
    Fixture f;
    f.p->Input->SetText(query);
    EXPECT_EQ(f.p->mode, paletteLine);
    EXPECT_TRUE(f.p->Items.empty());
    f.p->HandleEvent(Key(tui::KeyEnter));
    if (want == 0)
      EXPECT_TRUE(f.lines.empty()) << query;
    else
      EXPECT_EQ(f.lines, (std::vector<int64_t>{want})) << query;
    EXPECT_EQ(f.dismissed, 0);
  }
}

TEST(SelectDialog, KeysWrapAndTheWheelDoesNot) {
  Fixture f;
  f.screen(80, 25);
  f.p->HandleEvent(Key(tui::KeyUp));
  EXPECT_EQ(f.p->Selected, 4);
  f.p->HandleEvent(Key(tui::KeyDown));
  EXPECT_EQ(f.p->Selected, 0);
  // Row 4 is inside the box but above the first list row, and the wheel still moves the selection.
  f.p->HandleEvent(Mouse(40, 4, tui::WheelUp));
  EXPECT_EQ(f.p->Selected, 0);
  // Six steps from row 0 would pass the end; the selection stops at 4, the last of five rows.
  for (int i = 0; i < 6; ++i) f.p->HandleEvent(Mouse(40, 4, tui::WheelDown));
  EXPECT_EQ(f.p->Selected, 4);
}

TEST(SelectDialog, SelectionNoticesFollowFilterAndMoves) {
  Fixture f;
  std::vector<std::string> seen;
  f.p->OnSelectionChange = [&](const std::string& id) { seen.push_back(id); };
  f.p->Input->SetText(">sav");
  // With a single match the move wraps onto the same row and still sends a notice; the empty
  // result after it sends none.
  f.p->HandleEvent(Key(tui::KeyDown));
  f.p->Input->SetText(">zzz");
  EXPECT_EQ(seen, (std::vector<std::string>{"file.save", "file.save"}));
}

TEST(SelectDialog, LayoutFollowsTheScreen) {
  struct Case {
    int64_t W, H;
    SelectDialogWidget::layout want;
  };
  Fixture f;
  // Width is 60% of the screen up to 60 cells, as 80 gives 48 and 200 gives 60. A narrow screen
  // leaves two cells each side, as 30 gives 26. Height is the rows plus 4, and on 10 lines it
  // stops at 8, leaving 4 rows.
  const Case cases[] = {
      {30, 25, {2, 2, 26, 9, 5}},
      {200, 50, {70, 2, 60, 9, 5}},
      {80, 25, {16, 2, 48, 9, 5}},
      {80, 10, {16, 2, 48, 8, 4}},
      {3, 10, {1, 2, 1, 8, 4}},
  };
  for (const auto& c : cases) {
    auto l = f.p->calculateLayout(c.W, c.H);
    EXPECT_EQ(std::tie(l.x, l.y, l.w, l.h, l.rows), std::tie(c.want.x, c.want.y, c.want.w, c.want.h, c.want.rows))
        << c.W << "x" << c.H;
  }
  // Line mode has no list, so only the query field and its borders remain.
  f.p->Input->SetText(":");
  auto l = f.p->calculateLayout(80, 25);
  EXPECT_EQ(l.h, 3);
  EXPECT_EQ(l.rows, 0);
}

TEST(SelectDialog, ManyRowsScrollWithTheSelection) {
  std::vector<command::Command> cmds;
  // Numbering titles from 100 makes row 10 read "Cmd 110".
  for (int i = 0; i < 25; ++i) cmds.push_back(cmd("c." + std::to_string(i), "Cmd " + std::to_string(100 + i)));
  auto p = NewSelectDialogWidget(cmds);
  widgets::VirtualSurface s(80, 25);
  p->Render(s);
  EXPECT_EQ(p->visibleItems, 10);
  EXPECT_TRUE(p->showScroll);
  // Ten moves select index 10, one past the ten visible rows, so the list scrolls by 1 and that
  // row is drawn last, at 5 + 9 = 14.
  for (int i = 0; i < 10; ++i) p->HandleEvent(Key(tui::KeyDown));
  p->Render(s);
  EXPECT_EQ(p->scrollOffset, 1);
  EXPECT_NE(s.RowText(14).find("Cmd 110"), std::string::npos);
}

TEST(SelectDialog, MouseClicksRunRowsAndDismissOutside) {
  Fixture f;
  f.screen(80, 25);
  // Rows start three lines under the box's top (y = 2).
  f.p->HandleEvent(Mouse(30, 7, tui::ButtonPrimary));
  EXPECT_EQ(f.executed, (std::vector<std::string>{"editor.goToLine"}));
  EXPECT_EQ(f.p->Selected, 2);
  // Column 1 lies left of the box, which starts at column 16.
  f.p->HandleEvent(Mouse(1, 20, tui::ButtonPrimary));
  EXPECT_EQ(f.dismissed, 1);
  f.p->HandleEvent(Key(tui::KeyEsc));
  EXPECT_EQ(f.dismissed, 2);
}

TEST(SelectDialog, HelpModeTopicsAndBack) {
  Fixture f;
  // "?" straight after ">" switches to help; after more text it is typed.
  f.p->HandleEvent(Char("?"));
  EXPECT_EQ(f.p->Input->Text(), "?");
  EXPECT_EQ(f.p->mode, paletteHelp);
  ASSERT_EQ(f.p->Items.size(), 6u);
  EXPECT_EQ(f.p->Items[0].Label, "Workspace map");
  auto rows = f.screen(80, 25);
  EXPECT_NE(rows[5].find("Workspace map"), std::string::npos);
  // The footer holds the selected topic's description.
  EXPECT_NE(rows[2 + 6 + 6 - 2].find("Understand folders, tabs, and editor groups"), std::string::npos);

  // Enter on "workspace" shows its commands with the query back to "?".
  f.p->HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(f.p->activeHelpTopic, "workspace");
  EXPECT_EQ(f.p->Input->Text(), "?");
  EXPECT_EQ(labels(*f.p), (std::vector<std::string>{"Command Palette", "Save File"}));
  EXPECT_TRUE(f.executed.empty());
  f.p->HandleEvent(Key(tui::KeyDown));
  f.p->HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(f.executed, (std::vector<std::string>{"file.save"}));

  // Esc inside a topic first returns to the topic list; only the next one dismisses.
  f.p->HandleEvent(Key(tui::KeyEsc));
  EXPECT_EQ(f.p->activeHelpTopic, "");
  EXPECT_EQ(f.p->Items.size(), 6u);
  EXPECT_EQ(f.dismissed, 0);
  f.p->HandleEvent(Key(tui::KeyEsc));
  EXPECT_EQ(f.dismissed, 1);

  f.p->Input->SetText(">a");
  f.p->HandleEvent(Char("?"));
  EXPECT_EQ(f.p->Input->Text(), ">a?");
}

TEST(SelectDialog, HelpQueryWithoutMatchesSaysSo) {
  Fixture f;
  f.p->Input->SetText("?qqqq");
  EXPECT_TRUE(f.p->Items.empty());
  auto rows = f.screen(80, 25);
  EXPECT_NE(rows[5].find("No help entries match \"qqqq\""), std::string::npos);
  // The message takes one row, making the box 7 high, with the footer on the line above its bottom
  // border.
  EXPECT_NE(rows[2 + 7 - 2].find("Try > for all commands"), std::string::npos);
}

TEST(TruncateLeft, KeepsTheTailThatFits) {
  // The mark takes one cell of the room: 8 leaves 7 for "/panels". In "a/漢字" each wide character
  // takes two, so 4 leaves 3, which holds just one. A stray byte counts as one cell and is kept.
  const std::tuple<const char*, int64_t, const char*> cases[] = {
      {"src/ui/panels", 20, "src/ui/panels"},
      {"src/ui/panels", 13, "src/ui/panels"},
      {"src/ui/panels", 8, "…/panels"},
      {"src/ui/panels", 1, "…"},
      {"src/ui/panels", 0, "…"},
      // A wide character that would pass the room is left out whole.
      {"a/漢字", 4, "…字"},
      {"a/漢字", 3, "…字"},
      {"ab\xff", 2, "…\xff"},
  };
  for (const auto& [in, max, want] : cases) EXPECT_EQ(TruncateLeft(in, max), want) << in << " " << max;
}

}  // namespace
}  // namespace zuv::ui
