#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/editor_actions.h"
#include "app/commands/editor_families.h"
#include "app/commands/testing_commands_test.h"
#include "app/shell/app.h"
#include "base/tempdir.h"
#include "command/command.h"
#include "core/fold/fold.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

// Records what the commands ask of the language services.
struct FakeLanguage : LanguageActions {
  // The answer Resolve gives for any path and language. A test sets it to false to play a language
  // without a server.
  bool served = true;
  // What CompletionOpen reports. RequestCompletions does not set it, so a test that needs an open
  // list sets it by hand.
  bool open = false;
  // The requests in the order they came, one string each. Tests compare the whole list, so an
  // extra request fails them as well as a missing one.
  std::vector<std::string> calls;
  bool Resolve(const std::string&, const std::string&) override { return served; }
  bool CompletionOpen() override { return open; }
  // Clears the flag as a real close would, so the next autocomplete command asks for completions
  // again.
  void CloseCompletion() override {
    open = false;
    calls.push_back("close");
  }
  // Logs path, language and position, as in "complete /w/x.c c 0:4". The last argument is left out
  // of the record.
  void RequestCompletions(const std::string& p, const std::string& l, int64_t line, int64_t col,
                          const std::string&) override {
    calls.push_back("complete " + p + " " + l + " " + std::to_string(line) + ":" + std::to_string(col));
  }
  // Keeps position and new name, as in "rename 0:6 other"; path and language are not recorded, so
  // no test can notice a wrong one here.
  void RequestRename(const std::string&, const std::string&, int64_t line, int64_t col,
                     const std::string& name) override {
    calls.push_back("rename " + std::to_string(line) + ":" + std::to_string(col) + " " + name);
  }
  void RequestRangeFormatting(const std::string&, const std::string&, int64_t sl, int64_t sc, int64_t el,
                              int64_t ec) override {
    calls.push_back("range " + std::to_string(sl) + ":" + std::to_string(sc) + "-" + std::to_string(el) + ":" +
                    std::to_string(ec));
  }
  void RequestFormatting(const std::string&, const std::string&) override { calls.push_back("format"); }
  void RequestDefinition(const std::string&, const std::string&, int64_t, int64_t) override {
    calls.push_back("definition");
  }
  void RequestImplementation(const std::string&, const std::string&, int64_t, int64_t) override {
    calls.push_back("implementation");
  }
  void RequestTypeDefinition(const std::string&, const std::string&, int64_t, int64_t) override {
    calls.push_back("typeDefinition");
  }
  void RequestReferences(const std::string&, const std::string&, int64_t, int64_t) override {
    calls.push_back("references");
  }
  // The kind is part of the record because organize imports and fix all arrive through this same
  // method.
  void RequestCodeAction(const std::string&, const std::string&, const std::string& kind) override {
    calls.push_back("action " + kind);
  }
  void RequestInteractiveCodeActions() override { calls.push_back("actions"); }
  void ShowCursorHover() override { calls.push_back("hover"); }
  void RestartLSPServer() override { calls.push_back("restart"); }
  void RunExternalFormatter() override { calls.push_back("external"); }
};

// An editor window whose language requests end up in lang->calls. The test and the application
// share the one FakeLanguage, so a test can change its answers between two commands.
struct Editor : testing::EditorWindow {
  std::shared_ptr<FakeLanguage> lang = std::make_shared<FakeLanguage>();
  Editor() {
    // The base class has already built the application when this runs. Handlers look up the
    // services at run time, so connecting them after the commands were registered is early enough.
    app.Language = lang;
  }
  // The status message shown last.
  std::string shown() { return app.Status.Notification; }
  ui::EditorPaneWidget& pane() { return *group().Editor; }
  // Writes the cursor directly with no check against the text, which lets a test place it past the
  // end of a line.
  void at(int line, int col) { *pane().Cursor = {line, col}; }
};

// Pins identifier, title and keywords of the 51 commands in these families: 14 for language, 5 for
// folds, 8 for lines, 12 for the cursor, 6 for several cursors, 5 for line blocks and 1 for
// brackets. The titles are the translated English texts, so a changed title key or translation
// shows up here too.
TEST(EditorFamilies, RecordsAreExact) {
  testing::EditorWindow w;
  testing::ExpectRecords(w.reg, {
      {"editor.autocomplete", "Trigger Autocomplete", {"editor", "completion", "suggest", "intellisense"}},
      {"editor.hover", "Show Hover", {"editor", "tooltip", "info"}},
      {"editor.goToDefinition", "Go to Definition", {"editor", "navigate", "jump"}},
      {"editor.goToImplementation", "Go to Implementation", {"editor", "navigate", "jump"}},
      {"editor.goToTypeDefinition", "Go to Type Definition", {"editor", "navigate", "jump"}},
      {"editor.findReferences", "Find All References", {"editor", "navigate", "search", "usages"}},
      {"editor.rename", "Rename Symbol", {"editor", "refactor"}},
      {"editor.codeActions", "Code Actions", {"editor", "lsp", "refactor", "quick fix"}},
      {"editor.organizeImports", "Source Action: Organize Imports", {"editor", "source", "cleanup"}},
      {"editor.fixAll", "Source Action: Fix All", {"editor", "source", "lint", "autofix"}},
      {"editor.formatDocument", "Source Action: Format Document", {"editor", "source", "prettier", "beautify"}},
      {"editor.formatSelection", "Source Action: Format Selection", {"editor", "source", "prettier", "beautify"}},
      {"lsp.restartServer", "LSP: Server Restart", {"lsp", "language server", "restart", "reload"}},
      {"editor.formatExternal", "Format Document (External Formatter)", {"editor", "format", "formatter", "external"}},
      {"fold.toggle", "Toggle Fold", {"editor", "collapse", "expand", "hide", "lines"}},
      {"fold.open", "Open Fold", {"editor", "expand", "show", "lines"}},
      {"fold.close", "Close Fold", {"editor", "collapse", "hide", "lines"}},
      {"fold.collapseAll", "Fold All", {"editor", "collapse", "expand", "hide", "lines"}},
      {"fold.expandAll", "Unfold All", {"editor", "collapse", "expand", "hide", "lines"}},
      {"editor.moveLineUp", "Move Line Up", {"editor", "lines"}},
      {"editor.moveLineDown", "Move Line Down", {"editor", "lines"}},
      {"editor.duplicateLine", "Duplicate Line", {"editor", "lines", "clone"}},
      {"editor.deleteLine", "Delete Line", {"editor", "lines", "remove"}},
      {"editor.joinLines", "Join Lines", {"editor", "lines", "merge", "combine"}},
      {"editor.insertLineBelow", "Insert Line Below", {"editor", "lines"}},
      {"editor.insertLineAbove", "Insert Line Above", {"editor", "lines"}},
      {"editor.toggleComment", "Toggle Line Comment", {"editor", "comment", "uncomment"}},
      {"editor.goToFileStart", "Go to Start of File", {"editor", "navigate", "top", "beginning", "document"}},
      {"editor.goToFileEnd", "Go to End of File", {"editor", "navigate", "bottom", "document"}},
      {"editor.selectToFileStart", "Select to Start of File", {"editor", "selection", "top", "beginning", "document"}},
      {"editor.selectToFileEnd", "Select to End of File", {"editor", "selection", "bottom", "document"}},
      {"editor.goToLineStart", "Go to Start of Line", {"editor", "navigate", "home", "beginning", "indent"}},
      {"editor.goToLineEnd", "Go to End of Line", {"editor", "navigate", "end"}},
      {"editor.selectToLineStart", "Select to Start of Line", {"editor", "selection", "home", "beginning", "indent"}},
      {"editor.selectToLineEnd", "Select to End of Line", {"editor", "selection", "end"}},
      {"editor.moveWordLeft", "Move Word Left", {"editor", "navigate"}},
      {"editor.moveWordRight", "Move Word Right", {"editor", "navigate"}},
      {"editor.selectWordLeft", "Select Word Left", {"editor", "selection"}},
      {"editor.selectWordRight", "Select Word Right", {"editor", "selection"}},
      {"multicursor.selectNext", "Add Next Occurrence", {"editor", "multicursor", "selection"}},
      {"multicursor.addCursorAbove", "Add Cursor Above", {"editor", "multicursor"}},
      {"multicursor.addCursorBelow", "Add Cursor Below", {"editor", "multicursor"}},
      {"multicursor.selectAll", "Select All Occurrences", {"editor", "multicursor", "selection"}},
      {"multicursor.undoCursor", "Undo Last Cursor", {"editor", "multicursor"}},
      {"editor.splitSelectionToLines", "Split Selection into Lines", {"editor", "multicursor", "selection"}},
      {"editor.sortLinesAsc", "Sort Lines Ascending", {"editor", "lines", "order"}},
      {"editor.sortLinesDesc", "Sort Lines Descending", {"editor", "lines", "order"}},
      {"editor.reverseLines", "Reverse Lines", {"editor", "lines", "flip"}},
      {"editor.uniqueLines", "Unique Lines", {"editor", "lines", "deduplicate", "distinct"}},
      {"editor.trimTrailingWhitespace", "Trim Trailing Whitespace", {"editor", "lines", "whitespace", "trim", "spaces"}},
      {"editor.goToMatchingBracket", "Go to Matching Bracket", {"editor", "navigate", "parenthesis", "brace"}},
  });
}

// Blocks: lines 5..20 hold an inner block 7..9.
std::string nested() {
  // Builds 25 lines, "l0" to "l24", whose indentation alone forms the blocks.
  std::string s;
  for (int i = 0; i < 25; ++i) {
    int depth = (i >= 6 && i <= 20) ? 1 : 0;
    if (i >= 8 && i <= 9) depth = 2;
    s += std::string(static_cast<size_t>(depth) * 2, ' ') + "l" + std::to_string(i) + "\n";
  }
  return s;
}

TEST(FoldCommands, CloseOpenFoldAllAndUnfoldAll) {
  Editor e;
  auto& t = e.tab("/w/n.txt", nested());
  // Taken after the tab is open, so it is the fold state of the tab the commands act on.
  auto& folds = *e.pane().Folds;
  // Ranges wait in a provider, as after opening: the commands resolve them first.
  folds.SetPending([buf = t.Buf] { return fold::ComputeIndentRanges(buf->Lines()); });
  e.run("fold.expandAll");
  EXPECT_TRUE(folds.Pending());  // unfolding runs no provider
  // Close on a body line: the innermost block, cursor to its first line, column 0.
  e.at(9, 3);
  e.run("fold.close");
  EXPECT_TRUE(folds.IsCollapsed(7));
  EXPECT_FALSE(folds.IsCollapsed(5));
  EXPECT_EQ(e.pane().Cursor->Line, 7);
  EXPECT_EQ(e.pane().Cursor->Col, 0);
  // Open on a line of the outer block that is not inside the collapsed one: nothing.
  e.at(12, 0);
  e.run("fold.open");
  EXPECT_TRUE(folds.IsCollapsed(7));
  // The first line of a collapsed block does count as being on it, so the same command now opens
  // the fold.
  e.at(7, 0);
  e.run("fold.open");
  EXPECT_FALSE(folds.IsCollapsed(7));
  // Fold All from line 10 of block 5..20: the cursor leaves the block.
  e.at(10, 0);
  e.run("fold.collapseAll");
  EXPECT_TRUE(folds.IsCollapsed(5));
  EXPECT_EQ(e.pane().Cursor->Line, 21);
  // Word wrap on: only Unfold All acts.
  e.pane().WordWrap = true;
  e.run("fold.expandAll");
  EXPECT_FALSE(folds.HasCollapsedFolds());
  // Nothing is collapsed when the loop starts, so a collapsed fold afterwards could only come from
  // the command under test. The cursor is put on the head of the outer block each time, so that a
  // missing block cannot be the reason why nothing happens.
  for (const char* id : {"fold.toggle", "fold.close", "fold.collapseAll"}) {
    e.at(5, 0);
    e.run(id);
    EXPECT_FALSE(folds.HasCollapsedFolds()) << id;
  }
  // With wrapping off again the same cursor position does fold, which shows that wrapping was what
  // held the commands back.
  e.pane().WordWrap = false;
  e.at(5, 0);
  e.run("fold.toggle");
  EXPECT_TRUE(folds.IsCollapsed(5));
  e.run("fold.toggle");
  EXPECT_FALSE(folds.IsCollapsed(5));
}

// Column 6 is the underscore of my_name2, which fills columns 4 to 11. The dialog starts with the
// whole word, and the request carries the cursor's column 6, not the start of the word and not the
// 0:0 the cursor has moved to.
TEST(LanguageCommands, RenameSendsOnlyANewNameAtTheOpeningPosition) {
  Editor e;
  auto& t = e.tab("/w/a.go", "var my_name2 = 1");
  t.DetectedLanguage = "go";
  e.at(0, 6);
  e.run("editor.rename");
  EXPECT_EQ(e.inputText(), "my_name2");
  e.at(0, 0);  // the cursor moves while the dialog is open
  // Submitting the old name unchanged must send nothing.
  e.submit("my_name2");
  EXPECT_TRUE(e.lang->calls.empty());
  e.at(0, 6);
  e.run("editor.rename");
  e.at(0, 0);
  e.submit("other");
  EXPECT_EQ(e.lang->calls, (std::vector<std::string>{"rename 0:6 other"}));
}

// In the text, foo fills columns 5 to 7 with the dot at 8, the two spaces are at 12 and 13, and
// baz_1 starts at 14. Column 8 gives foo and not bar, because the word ending at the cursor is
// preferred when the character under it is no identifier character.
TEST(LanguageCommands, WordAtTheCursorIsTheIdentifierAroundIt) {
  Editor e;
  e.tab("/w/a.go", "x := foo.bar  baz_1é");
  struct Case {
    int col;
    std::string word;
  } cases[] = {
      {8, "foo"},     // right after it, on the dot between two
      {5, "foo"},     // on its first character
      {13, ""},       // on a space after a space
      {14, "baz_1"},  // a letter outside ASCII ends the word
      {99, ""},       // past the end: at the end of the line
  };
  for (const auto& c : cases) {
    e.at(0, c.col);
    EXPECT_EQ(wordAtCursor(e.app), c.word) << c.col;
  }
}

// Covers a selection made upwards, one made downwards, and none at all, which falls back to
// formatting the whole document.
TEST(LanguageCommands, FormatSelectionSendsOneRangeWhicheverWayItWasMade) {
  Editor e;
  auto& t = e.tab("/w/a.go", "a\nbb\nccc");
  t.DetectedLanguage = "go";
  // Start sets the fixed end of the selection and the cursor is the other end. Here the fixed end
  // is 2:1 and the cursor 0:1, so the command has to swap them before sending.
  e.pane().Selection->Start(2, 1);
  e.at(0, 1);
  e.run("editor.formatSelection");
  e.pane().Selection->Start(0, 1);
  e.at(2, 1);
  e.run("editor.formatSelection");
  e.pane().Selection->Clear();
  e.run("editor.formatSelection");
  EXPECT_EQ(e.lang->calls, (std::vector<std::string>{"range 0:1-2:1", "range 0:1-2:1", "format"}));
}

// Goes through the outcomes one after another on a single window, so each step builds on the flags
// left by the one before.
TEST(LanguageCommands, AutocompleteTogglesAndNamesWhatIsMissing) {
  Editor e;
  auto& t = e.tab("/w/x.c", "int x;");
  t.DetectedLanguage = "c";
  e.at(0, 4);
  e.run("editor.autocomplete");
  EXPECT_EQ(e.lang->calls, (std::vector<std::string>{"complete /w/x.c c 0:4"}));
  // Set by hand to play a list that is showing; the same command must then close it and not ask
  // again.
  e.lang->open = true;
  e.run("editor.autocomplete");
  EXPECT_EQ(e.lang->calls.back(), "close");
  // The close before this has reset the open flag, so the command gets as far as asking whether a
  // server exists.
  e.lang->served = false;
  e.run("editor.autocomplete");
  EXPECT_EQ(e.shown(), "c language server is not configured. Add it to settings.json under lsp.servers");
  // The server is still marked as missing, yet the message is now about the language, so the
  // missing language is reported first.
  t.DetectedLanguage = "";
  e.run("editor.autocomplete");
  EXPECT_EQ(e.shown(), "No language detected for this file");
  e.app.Settings.Autocomplete.Enabled = false;
  // Server and language are put back below, which leaves the disabled setting as the one reason
  // for the count to stay the same.
  const size_t before = e.lang->calls.size();
  e.lang->served = true;
  t.DetectedLanguage = "c";
  e.run("editor.autocomplete");
  EXPECT_EQ(e.lang->calls.size(), before);
}

// The expected list follows the order of the identifiers in the loop, so a command wired to the
// wrong request shows up at its own place.
TEST(LanguageCommands, RequestsCarryThePositionAndTheKind) {
  Editor e;
  auto& t = e.tab("/w/a.go", "x");
  t.DetectedLanguage = "go";
  for (const char* id : {"editor.goToDefinition", "editor.goToImplementation", "editor.goToTypeDefinition",
                         "editor.findReferences", "editor.organizeImports", "editor.fixAll", "editor.formatDocument",
                         "editor.codeActions", "editor.hover", "lsp.restartServer", "editor.formatExternal"})
    e.run(id);
  EXPECT_EQ(e.lang->calls,
            (std::vector<std::string>{"definition", "implementation", "typeDefinition", "references",
                                      "action source.organizeImports", "action source.fixAll", "format", "actions",
                                      "hover", "restart", "external"}));
}

TEST(LanguageCommands, WithoutServicesRequestsSayNoServerServesTheLanguage) {
  testing::EditorWindow w;  // no language services connected
  auto& t = w.tab("/w/a.rs", "x");
  t.DetectedLanguage = "rust";
  for (const char* id : {"editor.goToDefinition", "editor.findReferences", "editor.fixAll", "editor.codeActions",
                         "editor.formatDocument"}) {
    // Clears the previous message, so that a command which says nothing cannot pass on the text
    // left by the one before it.
    w.app.Status.DismissNotification();
    w.run(id);
    EXPECT_EQ(w.app.Status.Notification, "rust language server is not configured") << id;
  }
  w.run("lsp.restartServer");
  EXPECT_EQ(w.app.Status.Notification, "No language server for the active file");
  // This message names the extension taken from the path, .rs, where the server messages name the
  // language, rust.
  w.run("editor.formatExternal");
  EXPECT_EQ(w.app.Status.Notification, "No formatter configured for .rs files");
  // No language: nothing is said.
  t.DetectedLanguage = "";
  w.app.Status.DismissNotification();
  w.run("editor.goToDefinition");
  EXPECT_EQ(w.app.Status.Notification, "");
}

// By byte value digits come before capitals and capitals before small letters, so "10" precedes
// "9" and "B" precedes "a". An empty line would come first in such an order, but it is expected to
// stay last, so the sort must leave the trailing empty line in place.
TEST(LineCommands, SortIsByBytes) {
  testing::EditorWindow w;
  w.tab("/w/s.txt", "b\nB\na\n10\n9\n\n");
  w.run("editor.sortLinesAsc");
  EXPECT_EQ(w.group().tabs[0].Buf->Lines().Strings(), (std::vector<std::string>{"10", "9", "B", "a", "b", ""}));
}

// Runs the path from key press to request, including sequences in which ctrl+l or ctrl+k waits for
// a second key. Implementation appears twice because two bindings lead to it.
TEST(LanguageCommands, DefaultKeysReachTheirRequests) {
  using widgets::testing::Char;
  using widgets::testing::Key;
  struct Case {
    const char* name;
    std::vector<tui::Event> keys;
    const char* want;
  } cases[] = {
      {"f12", {Key(tui::KeyF(12))}, "definition"},
      {"shift+f12", {Key(tui::KeyF(12), "", tui::ModShift)}, "implementation"},
      {"ctrl+l i", {Key('L', "", tui::ModCtrl), Char("i")}, "implementation"},
      {"ctrl+l x", {Key('L', "", tui::ModCtrl), Char("x")}, "action source.fixAll"},
      {"ctrl+k i", {Key('K', "", tui::ModCtrl), Char("i")}, "hover"},
  };
  for (const auto& c : cases) {
    // A new window for each case keeps the list to one request and drops any half-entered key
    // sequence.
    Editor e;
    e.tab("/w/a.go", "x").DetectedLanguage = "go";
    for (const auto& k : c.keys) e.key(k);
    EXPECT_EQ(e.lang->calls, (std::vector<std::string>{c.want})) << c.name;
  }
}

TEST(LineCommands, MovedLinesComeBackWithOneUndo) {
  testing::EditorWindow w;
  w.tab("/w/m.txt", "a\nb\nc");
  w.key(widgets::testing::Key(tui::KeyDown, "", tui::ModAlt));
  EXPECT_EQ(w.group().tabs[0].Buf->Lines().Strings(), (std::vector<std::string>{"b", "a", "c"}));
  w.run("editor.undo");
  EXPECT_EQ(w.group().tabs[0].Buf->Lines().Strings(), (std::vector<std::string>{"a", "b", "c"}));
  w.run("editor.deleteLine");
  EXPECT_EQ(w.group().tabs[0].Buf->Lines().Strings(), (std::vector<std::string>{"b", "c"}));
}

// The default keys reach the cursor and fold commands of a text tab.
TEST(CursorAndFoldCommands, DefaultKeysActOnTheActiveTab) {
  using widgets::testing::Char;
  using widgets::testing::Key;
  // The first key of the sequences below. It is sent again before each second key, because a
  // sequence ends once its command has run.
  const auto ctrlK = Key('K', "", tui::ModCtrl);
  {
    testing::EditorWindow w;
    w.tab("/w/f.txt", "foo foo");
    w.key(Key('D', "", tui::ModCtrl));
    w.key(Key('D', "", tui::ModCtrl));
    auto& p = *w.group().Editor;
    ASSERT_TRUE(p.Multi);
    ASSERT_EQ(p.Multi->Cursors.size(), 2u);
    // The second foo fills columns 4 to 6, so its cursor stands just after it at 7 with the
    // selection anchored at 4.
    EXPECT_EQ(p.Multi->Cursors[1].Col, 7);
    EXPECT_EQ(p.Multi->Cursors[1].Sel.Anchor.Col, 4);
  }
  {
    testing::EditorWindow w;
    w.tab("/w/b.txt", "(a [b] c)");
    w.key(ctrlK);
    w.key(Char("m"));
    // From the opening bracket at column 0 the match is the last character, column 8; the inner
    // pair at 3 and 5 must be skipped.
    EXPECT_EQ(w.group().Editor->Cursor->Col, 8);
  }
  {
    testing::EditorWindow w;
    auto& t = w.tab("/w/n.txt", "top\nouter\n  one\n  two\nend");
    t.Folds->SetRanges(fold::ComputeIndentRanges(t.Buf->Lines()));
    w.key(ctrlK);
    w.key(Char("0"));
    EXPECT_TRUE(t.Folds->IsCollapsed(1));
    w.key(ctrlK);
    w.key(Char("9"));
    EXPECT_FALSE(t.Folds->HasCollapsedFolds());
  }
}

}  // namespace
}  // namespace zuv::app
