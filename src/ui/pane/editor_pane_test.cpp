/*
 * Drives an editor pane's editing, change-notice, fold, search, bookmark and selection code
 * directly, without a window or input events. A fixture wires a real buffer, cursor, undo stack
 * and selection into the pane, and the tests then read those shared objects back. Edits run
 * through exec, which changes the buffer at once but holds the change notice until FlushOnChange.
 * Commands carry their own positions and exec leaves the cursor alone, so a test places the cursor
 * before typing, pasting or deleting and moves it itself after a raw command.
 */
#include "ui/pane/editor_pane.h"

#include <gtest/gtest.h>

#include "core/undo/commands.h"
#include "ui/pane/testing_pane.h"

namespace zuv::ui {
namespace {

// Counts resyncs, as the real highlighter would be asked to catch up.
class CountingHighlighter : public PaneHighlighter {
 public:
  void SyncBuffer(const buffer::Buffer& buf) override {
    ++syncs;
    // Kept so a test can tell a sync that saw the final text from one that ran between two edits.
    lastVersion = buf.Version();
  }
  std::vector<SyntaxSpan> HighlightLineAt(const buffer::LineList&, int64_t) override { return {}; }
  int syncs = 0;
  uint64_t lastVersion = 0;
};

// Owns a pane with undo and selection attached. OnChange captures this, so a fixture has to stay
// where it was built; a copy or move would leave the callback counting into the old object.
struct PaneFixture {
  explicit PaneFixture(std::string_view text) {
    auto buf = std::make_shared<buffer::Buffer>();
    buf->SetText(text);
    pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
    pane->Undo = std::make_shared<undo::UndoStack>();
    pane->Selection = std::make_shared<selection::Selection>();
    pane->OnChange = [this] { ++changes; };
  }
  std::vector<std::string> Lines() const { return pane->Buf->Lines().Strings(); }
  // Inserts one character at the cursor as a command of its own, then steps the cursor, since exec
  // does not. Without the step, typing "ab" would come out as "ba".
  void Type(char32_t r) {
    pane->exec(std::make_unique<undo::InsertRuneCommand>(pane->Cursor->Line, pane->Cursor->Col, r));
    pane->Cursor->Col++;
  }
  // Stores the position unchecked, which lets tests put the cursor outside the document on
  // purpose.
  void SetCursor(int line, int col) { *pane->Cursor = {line, col}; }
  std::shared_ptr<EditorPaneWidget> pane;
  int changes = 0;
};

// n lines of "x".
std::string NLines(int n) {
  // Starts from one line, so n of 1 or less still yields a single "x", and there is no trailing
  // newline to add an empty last line.
  std::string text = "x";
  for (int i = 1; i < n; ++i) text += "\nx";
  return text;
}

TEST(EditorPane, CreationDefaults) {
  PaneFixture f("x");
  auto& p = *f.pane;
  EXPECT_TRUE(p.AutoDedent);
  EXPECT_TRUE(p.AutoIndent);
  EXPECT_TRUE(p.ScrollbarGitMarks);
  EXPECT_TRUE(p.bracketColorDirty);
  EXPECT_TRUE(p.AutoClosing.SkipClosing);
  EXPECT_TRUE(p.AutoClosing.DeletePairs);
  EXPECT_FALSE(p.AutoClosing.Brackets || p.AutoClosing.Quotes || p.AutoClosing.InStrings || p.AutoClosing.PlainText);
  EXPECT_TRUE(p.Focusable());
  EXPECT_EQ(p.Width(), 0);
  EXPECT_EQ(p.Height(), 0);
  EXPECT_FALSE(p.OwnsPointerCapture());
}

TEST(EditorPane, EmptyDeletionPushesNothing) {
  PaneFixture f("hello");
  f.SetCursor(0, 2);
  // Start and end are both (0, 2), so no text is covered. Recording it would give the user an undo
  // step that changes nothing.
  f.pane->exec(std::make_unique<undo::DeleteSelectionCommand>(0, 2, 0, 2));
  EXPECT_EQ(f.pane->Undo->UndoDepth(), 0u);
  EXPECT_FALSE(f.pane->bufferDirty);
  // The same through an active but empty selection: it still ends inactive.
  f.pane->Selection->Start(0, 2);
  // The cursor is still at (0, 2), the same place as the anchor, which makes the selection active
  // yet empty.
  f.pane->deleteSelection();
  EXPECT_FALSE(f.pane->Selection->Active);
  EXPECT_EQ(f.pane->Undo->UndoDepth(), 0u);
  EXPECT_FALSE(f.pane->bufferDirty);
}

TEST(EditorPane, TypingGroupsAndDeletionBreaksTheGroup) {
  PaneFixture f("");
  f.Type(U'a');
  f.Type(U'b');
  EXPECT_EQ(f.Lines()[0], "ab");
  // Two insert commands ran, but adjacent typing merges into one step, so the single undo below
  // removes both letters.
  EXPECT_EQ(f.pane->Undo->UndoDepth(), 1u);
  f.pane->Undo->Undo(*f.pane->Buf);
  EXPECT_EQ(f.Lines()[0], "");

  PaneFixture g("xy");
  g.SetCursor(0, 2);
  g.Type(U'a');
  // The selection runs from this anchor to wherever the cursor is, so moving the cursor to column
  // 1 selects just the "x" of "xya".
  g.pane->Selection->Start(0, 0);
  g.SetCursor(0, 1);
  g.pane->deleteSelection();  // removes "x"
  EXPECT_EQ(g.Lines()[0], "ya");
  g.Type(U'b');
  // Three steps: the typed "a", the deletion, and the typed "b", which must not join the "a"
  // across the deletion.
  EXPECT_EQ(g.pane->Undo->UndoDepth(), 3u);
}

TEST(EditorPane, ReplacedSelectionAndTypingUndoAsOneStep) {
  PaneFixture f("hello world");
  f.pane->Selection->Start(0, 0);
  f.SetCursor(0, 5);
  std::vector<undo::CommandPtr> cmds;
  // The position refers to the text after the selection is gone: "hello world" becomes " world",
  // and "H" goes in at column 0 to give "H world".
  cmds.push_back(std::make_unique<undo::InsertRuneCommand>(0, 0, U'H'));
  f.pane->replaceSelection(std::move(cmds));
  EXPECT_EQ(f.pane->Cursor->Col, 0);  // the caller moves past the inserted text
  f.SetCursor(0, 1);
  f.Type(U'i');
  EXPECT_EQ(f.Lines()[0], "Hi world");
  // Deletion, replacement and the "i" typed right after it share one step, so one undo restores
  // the whole original line.
  EXPECT_EQ(f.pane->Undo->UndoDepth(), 1u);
  f.pane->Undo->Undo(*f.pane->Buf);
  EXPECT_EQ(f.Lines()[0], "hello world");
}

TEST(EditorPane, OneChangeNoticePerEvent) {
  PaneFixture f("abc\ndef");
  auto hl = std::make_shared<CountingHighlighter>();
  f.pane->Highlighter = hl;
  const uint64_t gen = f.pane->bracketGen;
  // A nonzero width is planted so that the reset to 0 during the flush can be seen.
  f.pane->maxWidthSeen = 40;
  f.Type(U'x');
  f.Type(U'y');
  // Splits "def" into "d" and "ef", so the batch mixes two typed characters with a line count
  // change and must still produce a single notice.
  f.pane->exec(std::make_unique<undo::SplitLineCommand>(1, 1));
  EXPECT_EQ(f.changes, 0);
  f.pane->FlushOnChange();
  EXPECT_EQ(hl->syncs, 1);
  EXPECT_EQ(hl->lastVersion, f.pane->Buf->Version());
  EXPECT_EQ(f.changes, 1);
  EXPECT_EQ(f.pane->bracketGen, gen + 1);
  EXPECT_EQ(f.pane->maxWidthSeen, 0);
  f.pane->FlushOnChange();  // nothing changed since
  EXPECT_EQ(hl->syncs, 1);
  EXPECT_EQ(f.changes, 1);
}

TEST(EditorPane, ChangeNoticeMayRepointThePane) {
  PaneFixture f("abc");
  auto other = std::make_shared<buffer::Buffer>();
  // The callback clears OnChange while it is running and then still uses its captured f. This
  // holds only if the pane keeps the callable alive for the length of the call, and the flush must
  // not rely on the old buffer afterwards.
  f.pane->OnChange = [&] {
    f.pane->Buf = other;  // the document it was editing may now be freed
    f.pane->OnChange = nullptr;
    ++f.changes;
  };
  f.Type(U'x');
  f.pane->FlushOnChange();
  EXPECT_EQ(f.changes, 1);
  EXPECT_EQ(f.pane->Buf, other);
}

TEST(EditorPane, WithoutUndoEditsStillApply) {
  PaneFixture f("ab");
  // The undo stack is optional: with a null pointer exec still has to apply the command and mark
  // the buffer dirty.
  f.pane->Undo.reset();
  f.Type(U'x');
  EXPECT_EQ(f.Lines()[0], "xab");
  EXPECT_TRUE(f.pane->bufferDirty);
}

TEST(EditorPane, PasteTwoLinesIntoTheMiddle) {
  PaneFixture f("hello");
  f.SetCursor(0, 3);
  f.pane->pasteText("a\nb");
  // "hello" is cut at column 3: "hel" takes the first pasted line, and the last pasted line takes
  // the rest, "lo". The cursor ends after the pasted "b", before "lo".
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{"hela", "blo"}));
  EXPECT_EQ(*f.pane->Cursor, (cursor::Cursor{1, 1}));
  EXPECT_EQ(f.pane->Undo->UndoDepth(), 1u);
  f.pane->Undo->Undo(*f.pane->Buf);
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{"hello"}));
}

TEST(EditorPane, PasteReplacesTheSelectionAndClampsTheCursor) {
  PaneFixture f("h\u00e9llo world");
  // Columns count characters, not bytes: the accented letter is one column, so "world" spans 6 to
  // 11. The two pasted characters then leave the cursor at 6 + 2 = 8.
  f.pane->Selection->Start(0, 6);
  f.SetCursor(0, 11);
  f.pane->pasteText("\u4e2d\u6587");
  EXPECT_EQ(f.Lines()[0], "h\u00e9llo \u4e2d\u6587");
  EXPECT_EQ(f.pane->Cursor->Col, 8);
  EXPECT_FALSE(f.pane->Selection->Active);
  // A cursor left past the document is brought back before pasting.
  f.SetCursor(7, 0);
  f.pane->pasteText("z");
  EXPECT_EQ(f.Lines()[0], "zh\u00e9llo \u4e2d\u6587");
  // Past the line's end a multi-line paste starts at the end.
  PaneFixture g("ab");
  g.SetCursor(0, 9);
  // Column 9 is pulled back to 2, the end of "ab". The final newline opens an empty third line,
  // and the cursor lands there.
  g.pane->pasteText("1\n2\n");
  EXPECT_EQ(g.Lines(), (std::vector<std::string>{"ab1", "2", ""}));
  EXPECT_EQ(*g.pane->Cursor, (cursor::Cursor{2, 0}));
}

// Pasted line ends are the document's: a CR LF pair or a lone CR breaks the line like
// LF, with one cursor or several, and no carriage return is left inside a line.
TEST(EditorPane, PastedCarriageReturnsBecomeLineBreaks) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<int, int>> carets;
    std::vector<std::string> want;
  };
  // In "\r\r\n" the first CR stands alone and the second pairs with the LF, giving two breaks, not
  // three. "1\r\n2\r\n" counts as two pieces, its final break ignored, so two cursors get one
  // each; "1\r\n2\r3" has three pieces for two cursors, so each cursor receives the whole text.
  const Case cases[] = {
      {"CR LF", "A\r\nB", {{0, 1}}, {"xA", "B", "y"}},
      {"lone CR", "A\rB", {{0, 1}}, {"xA", "B", "y"}},
      {"final CR LF", "A\r\n", {{0, 1}}, {"xA", "", "y"}},
      {"CR LF over CR", "\r\r\n", {{0, 0}}, {"", "", "x", "y"}},
      {"one piece per cursor", "1\r\n2\r\n", {{0, 1}, {1, 1}}, {"x1", "y2"}},
      {"whole at every cursor", "1\r\n2\r3", {{0, 1}, {1, 1}}, {"x1", "2", "3", "y1", "2", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::EditPane p("x\ny");
    if (c.carets.size() == 1) {
      p.At(c.carets[0].first, c.carets[0].second);
    } else {
      p.At(c.carets[0].first, c.carets[0].second);
      // The first caret is set through the pane's cursor before this call and is not added again
      // below; the loop starts at 1 for that reason.
      p->ensureMulti();
      for (size_t i = 1; i < c.carets.size(); ++i) p->Multi->Add(c.carets[i].first, c.carets[i].second);
    }
    p->pasteText(c.text);
    EXPECT_EQ(p.Lines(), c.want);
  }
}

TEST(EditorPane, GutterWidth) {
  // With the default style the expected width is the digit count plus 3, counting at least two
  // digits: 9 lines give 2 + 3 = 5, 123 lines give 6 and 100000 give 9. A diffDigits of 4
  // outweighs the line count and gives 7. In these rows "extended" adds 2 and "minimal" takes 2
  // off while numbers are shown.
  struct Case {
    int lines;
    bool numbers;
    std::string style;
    int64_t diffDigits;
    int64_t want;
  } cases[] = {
      {9, true, "", 0, 5},        {9, true, "extended", 0, 7}, {9, true, "minimal", 0, 3},
      {9, false, "", 0, 1},       {9, false, "minimal", 0, 0}, {123, true, "", 0, 6},
      {100000, true, "", 0, 9},   {9, true, "", 4, 7},
  };
  for (const auto& c : cases) {
    PaneFixture f(NLines(c.lines));
    ASSERT_EQ(f.pane->Buf->LineCount(), c.lines);
    f.pane->LineNumbers = c.numbers;
    f.pane->GutterStyle = c.style;
    f.pane->diffNumDigits = c.diffDigits;
    EXPECT_EQ(f.pane->GutterWidth(), c.want) << c.lines << " " << c.style;
  }
}

TEST(EditorPane, FoldsFollowLineCountChanges) {
  PaneFixture f("a\n  b\n  c\nd");
  f.pane->Folds = std::make_shared<fold::State>();
  f.pane->exec(std::make_unique<undo::InsertLineCommand>(3, "  e", false));
  ASSERT_EQ(f.pane->Folds->Ranges().size(), 1u);
  EXPECT_EQ(f.pane->Folds->Ranges()[0], (fold::Range{0, 3}));
  // The same line count: nothing recomputed.
  f.pane->Folds->SetRanges({});
  f.Type(U'x');
  EXPECT_TRUE(f.pane->Folds->Ranges().empty());
}

TEST(EditorPane, LargeDocumentsDeferFoldRanges) {
  std::string text = "a\n  b\n";
  // These lines, on top of the two above, put the document over the threshold at which exec stops
  // computing folds itself.
  for (int i = 0; i < kDeferredFoldLines; ++i) text += "x\n";
  PaneFixture f(text);
  auto folds = std::make_shared<fold::State>();
  folds->SetRanges({{0, 1}});
  f.pane->Folds = folds;
  // Read after SetRanges, so the increase checked below comes from the edit alone.
  const auto gen = folds->Generation();
  f.pane->exec(std::make_unique<undo::InsertLineCommand>(2, "  c", false));
  EXPECT_TRUE(folds->Pending());
  EXPECT_TRUE(folds->Stale());
  EXPECT_EQ(folds->Generation(), gen + 1);
  EXPECT_EQ(folds->Ranges(), (std::vector<fold::Range>{{0, 1}}));  // kept until resolved
  folds->Resolve();
  EXPECT_EQ(folds->Ranges(), (std::vector<fold::Range>{{0, 2}}));

  // A collapsed fold is carried over at once.
  folds->Collapse(0);
  f.pane->exec(std::make_unique<undo::InsertLineCommand>(3, "  d", false));
  EXPECT_FALSE(folds->Pending());
  EXPECT_EQ(folds->Ranges(), (std::vector<fold::Range>{{0, 3}}));
  EXPECT_TRUE(folds->IsCollapsed(0));
}

TEST(EditorPane, Search) {
  PaneFixture f("foo\nbar foo\nfoo foo");
  f.pane->SearchQuery = "foo";
  // Out of range on purpose. Four hits are found, so the active index is pulled back to the last
  // one, 3.
  f.pane->SearchActive = 9;
  f.pane->RefreshSearch();
  ASSERT_EQ(f.pane->SearchMatches.size(), 4u);
  EXPECT_EQ(f.pane->SearchActive, 3);
  EXPECT_EQ(f.pane->searchByLine.IndicesOn(f.pane->SearchMatches, 2), (std::vector<int64_t>{2, 3}));
  EXPECT_TRUE(f.pane->searchByLine.IndicesOn(f.pane->SearchMatches, 3).empty());
  // A query that does not compile keeps the previous hits.
  f.pane->SearchQuery = "(";
  f.pane->SearchOptions.UseRegex = true;
  f.pane->RefreshSearch();
  EXPECT_EQ(f.pane->SearchMatches.size(), 4u);
  // UseRegex is still on, but this pattern compiles and matches nothing. Unlike the failed one, it
  // replaces the old hits and resets the active index to 0.
  f.pane->SearchQuery = "zzz";
  f.pane->RefreshSearch();
  EXPECT_TRUE(f.pane->SearchMatches.empty());
  EXPECT_EQ(f.pane->SearchActive, 0);
}

TEST(EditorPane, Bookmarks) {
  PaneFixture f(NLines(10));
  std::vector<std::tuple<int64_t, std::string, Bookmark>> reports;
  f.pane->OnBookmarkChange = [&](int64_t l, const std::string& a, const Bookmark& b) { reports.emplace_back(l, a, b); };
  f.pane->SetBookmark(10, U'*', 3);  // no such line
  f.pane->SetBookmark(-1, U'*', 3);
  EXPECT_TRUE(reports.empty());
  f.pane->SetBookmark(2, U'*', 3);
  EXPECT_EQ(f.pane->GetBookmark(2), std::make_pair(Bookmark{U'*', 3}, true));
  f.pane->RemoveBookmark(5);  // absent: no report
  f.pane->RemoveBookmark(2);
  EXPECT_FALSE(f.pane->GetBookmark(2).second);

  // Lines run from 0 to 9, so 9 is the last valid key and 1000 is outside. The pane prunes this
  // map in place and keeps the same pointer, so it is shared with the caller afterwards.
  auto m = std::make_shared<BookmarkMap>(BookmarkMap{{1, {U'a', 1}}, {1000, {U'b', 2}}, {9, {U'c', 3}}});
  f.pane->SetAllBookmarks(m);
  EXPECT_EQ(m->count(1000), 0u);  // dropped from the caller's map
  EXPECT_EQ(f.pane->Bookmarks, m);
  EXPECT_EQ(f.pane->GetAllBookmarks().size(), 2u);
  f.pane->ClearBookmarks();
  EXPECT_TRUE(f.pane->GetAllBookmarks().empty());

  // Rejected sets and the removal of an absent bookmark stay silent. Changes to the whole set
  // report line -1 with an empty bookmark in place of a real line.
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0], std::make_tuple(int64_t{2}, std::string("set"), Bookmark{U'*', 3}));
  EXPECT_EQ(reports[1], std::make_tuple(int64_t{2}, std::string("remove"), Bookmark{}));
  EXPECT_EQ(reports[2], std::make_tuple(int64_t{-1}, std::string("set_all"), Bookmark{}));
  EXPECT_EQ(reports[3], std::make_tuple(int64_t{-1}, std::string("clear"), Bookmark{}));
}

TEST(EditorPane, SelectWord) {
  // The anchor goes to the word's start and the cursor just past its end: "foo_bar9" fills columns
  // 2 to 9, so the cursor is 10. Underscores, digits and accented letters belong to words.
  // Punctuation is taken one character at a time, so "a++" gives 2 to 3 and not both plus signs.
  struct Case {
    std::string line;
    int64_t col;
    int anchor, cursor;
  } cases[] = {
      {"x foo_bar9 y", 4, 2, 10},
      {"x foo_bar9 y", 1, 1, 2},  // a space selects itself
      {"h\u00e9llo!", 1, 0, 5},
      {"ab", 40, 0, 2},          // past the end: the last character
      {"a++", 9, 2, 3},
  };
  for (const auto& c : cases) {
    PaneFixture f(c.line);
    f.pane->selectWord(0, c.col);
    EXPECT_TRUE(f.pane->Selection->Active);
    EXPECT_EQ(f.pane->Selection->Anchor, (selection::Position{0, c.anchor})) << c.line;
    EXPECT_EQ(*f.pane->Cursor, (cursor::Cursor{0, c.cursor})) << c.line;
  }
  PaneFixture e("\nx");
  e.pane->selectWord(0, 0);  // empty line
  e.pane->selectWord(5, 0);  // no such line
  EXPECT_FALSE(e.pane->Selection->Active);
}

TEST(EditorPane, DedentForCloser) {
  // One indent level comes off only when the blanks before the cursor are the line's entire
  // leading whitespace. Six spaces with a tab size of 4 leave two, while a tab counts as a whole
  // level whatever its width. The cursor moves back by the characters removed.
  struct Case {
    std::string line;
    int col;
    std::string want;
    int wantCol;
  } cases[] = {
      {"      ", 6, "  ", 2},
      {"      ", 2, "      ", 2},   // the blanks reach past the cursor
      {"\t\tx", 2, "\tx", 1},
      {"  x", 3, "  x", 3},         // text before the cursor
      {"", 0, "", 0},
  };
  for (const auto& c : cases) {
    PaneFixture f(c.line);
    f.pane->TabSize = 4;
    f.SetCursor(0, c.col);
    f.pane->dedentForCloser();
    EXPECT_EQ(f.Lines()[0], c.want) << '"' << c.line << "\" " << c.col;
    EXPECT_EQ(f.pane->Cursor->Col, c.wantCol);
  }
}

TEST(EditorPane, ClampCursorAndDiagnosticIndex) {
  PaneFixture f("a\nb\nc");
  f.SetCursor(9, -3);
  f.pane->clampCursor();
  EXPECT_EQ(*f.pane->Cursor, (cursor::Cursor{2, 0}));
  f.SetCursor(-4, 7);
  f.pane->clampCursor();
  // clampCursor fixes the line and a negative column but leaves 7 alone on a line of length 1.
  // Limiting the column to the line's end is left to clampCol.
  EXPECT_EQ(*f.pane->Cursor, (cursor::Cursor{0, 7}));
  f.pane->clampCol();
  EXPECT_EQ(f.pane->Cursor->Col, 1);

  auto diag = [](int64_t sl, int64_t el) {
    Diagnostic d;
    d.StartLine = sl;
    d.EndLine = el;
    return d;
  };
  // The third range ends far past the document. Indexing must stop at the last line, or it would
  // create an entry for each of a billion lines.
  f.pane->Diagnostics = {diag(0, 1), diag(1, 1), diag(2, 1000000000)};
  f.pane->buildDiagIndex();
  EXPECT_EQ(f.pane->diagByLine.at(0), (std::vector<int64_t>{0}));
  EXPECT_EQ(f.pane->diagByLine.at(1), (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(f.pane->diagByLine.at(2), (std::vector<int64_t>{2}));
  EXPECT_EQ(f.pane->diagByLine.size(), 3u);
}

TEST(EditorPane, ClosedDocumentLivesWhileThePaneHoldsIt) {
  PaneFixture f("abc");
  std::weak_ptr<buffer::Buffer> weak = f.pane->Buf;
  auto held = f.pane->Buf;
  held.reset();  // the tab record lets go
  EXPECT_FALSE(weak.expired());
  // Replacing Buf drops the last owner. The old buffer must go at once, so no other part of the
  // pane may keep a shared pointer to it.
  f.pane->Buf = std::make_shared<buffer::Buffer>();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace zuv::ui
