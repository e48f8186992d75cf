#include "ui/pane/auto_closing.h"

#include <gtest/gtest.h>

#include "core/buffer/utf8.h"
#include "ui/pane/testing_pane.h"

namespace zuv::ui {
namespace {

using testing::EditPane;
using L = testing::Lines;

// Decides "inside a string" by counting double quotes before the column, the way a
// grammar would for a one-line string syntax; undecided past a line marked "?".
class QuoteHighlighter : public PaneHighlighter {
 public:
  void SyncBuffer(const buffer::Buffer&) override {}
  std::pair<bool, bool> StringAt(const buffer::Buffer& buf, int64_t line, int64_t col) override {
    ++asked;
    std::string_view text = buf.Lines()[static_cast<size_t>(line)];
    if (text.starts_with('?')) return {false, false};
    std::string_view before = buffer::RuneSlice(text, 0, col);
    return {std::count(before.begin(), before.end(), '"') % 2 == 1, true};
  }
  void Close() override { ++closed; }
  int asked = 0;
  int closed = 0;
};

// Types one character the way the single-cursor key path does.
void typeRune(EditorPaneWidget& p, char32_t r) {
  auto& c = *p.Cursor;
  if (p.autoClosingSkip(c.Line, c.Col, r)) {
    ++c.Col;
    return;
  }
  if (const char32_t closer = p.autoClosingCloser(c.Line, c.Col, r)) {
    p.exec(std::make_unique<autoClosingInsertCommand>(c.Line, c.Col, r, closer));
    p.rememberAutoClosing(c.Line, c.Col, r, closer);
  } else {
    p.exec(std::make_unique<undo::InsertRuneCommand>(c.Line, c.Col, r));
  }
  ++c.Col;
}

void typeText(EditorPaneWidget& p, std::u32string_view s) {
  for (char32_t r : s) typeRune(p, r);
}

void backspace(EditorPaneWidget& p) {
  auto& c = *p.Cursor;
  if (p.autoClosingDelete(c.Line, c.Col)) {
    p.exec(std::make_unique<undo::DeleteSelectionCommand>(c.Line, c.Col - 1, c.Line, c.Col + 1));
  } else {
    p.exec(std::make_unique<undo::DeleteRuneCommand>(c.Line, c.Col - 1));
  }
  --c.Col;
}

struct Closing : EditPane {
  explicit Closing(std::string_view text) : EditPane(text) {
    hl = std::make_shared<QuoteHighlighter>();
    pane->Highlighter = hl;
    pane->autoClosing = std::make_shared<autoClosingState>();
    pane->AutoClosing.Brackets = true;
    pane->AutoClosing.Quotes = true;
  }
  std::shared_ptr<QuoteHighlighter> hl;
};

TEST(AutoClosing, TypedCloserStepsOverTheRememberedOne) {
  Closing p("f");
  p.At(0, 1);
  typeText(*p, U"(x)");
  EXPECT_EQ(p.Lines()[0], "f(x)");
  EXPECT_EQ(p.Caret(), std::make_pair(0, 4));
  EXPECT_TRUE(p->autoClosing->pairs.empty());
  // A closer the user typed is never stepped over.
  p.At(0, 3);
  typeRune(*p, U')');
  EXPECT_EQ(p.Lines()[0], "f(x))");
}

TEST(AutoClosing, WhereAPairIsInserted) {
  struct Case {
    std::string line;
    int col;
    char32_t typed;
    std::string want;
  } cases[] = {
      {"a", 0, U'(', "(a"},           // before a letter: one character
      {" a", 0, U'(', "() a"},        // before white space
      {")", 0, U'[', "[])"},          // before a closer
      {"", 0, U'{', "{}"},            // at the line end
      {"don", 3, U'"', "don\""},      // after a letter
      {"x_", 2, U'\'', "x_'"},        // after an underscore
      {"\\", 1, U'"', "\\\""},        // after one backslash
      {"\\\\", 2, U'"', "\\\\\"\""},  // after two
      {"\"ab ", 3, U'(', "\"ab( "},   // inside a string
      {"?x ", 2, U'(', "?x( "},       // undecided: no pair
      {"a", 1, U'<', "a<"},           // not an opener
      {"a", 1, U'`', "a`"},
  };
  for (const auto& c : cases) {
    Closing p(c.line);
    p.At(0, c.col);
    typeRune(*p, c.typed);
    EXPECT_EQ(p.Lines()[0], c.want) << c.line << " + " << static_cast<int>(c.typed);
  }
}

TEST(AutoClosing, SettingsSwitchKinds) {
  Closing p("");
  p->AutoClosing.Quotes = false;
  typeRune(*p, U'"');
  EXPECT_EQ(p.Lines()[0], "\"");
  // Inside a string with inStrings on, pairs are made.
  Closing s("\"a ");
  s->AutoClosing.InStrings = true;
  s.At(0, 2);
  typeRune(*s, U'(');
  EXPECT_EQ(s.Lines()[0], "\"a() ");
  EXPECT_EQ(s.hl->asked, 0);
}

TEST(AutoClosing, GrammarAndPlainText) {
  Closing p("");
  p->Highlighter = nullptr;  // no grammar for the file and no factory: nothing pairs
  typeRune(*p, U'(');
  EXPECT_EQ(p.Lines()[0], "(");
  Closing q("");
  q->plainText = true;  // a plain-text tab: no pairs unless plainText is on
  typeRune(*q, U'(');
  EXPECT_EQ(q.Lines()[0], "(");
  q->AutoClosing.PlainText = true;
  typeRune(*q, U'(');
  EXPECT_EQ(q.Lines()[0], "(()");
}

TEST(AutoClosing, PrivateHighlighterIsMadeOncePerPathAndClosedWhenReplaced) {
  std::vector<std::string> made;
  std::vector<std::shared_ptr<QuoteHighlighter>> all;
  SetHighlighterFactory([&](const std::string& path, const buffer::LineList&) -> std::shared_ptr<PaneHighlighter> {
    made.push_back(path);
    all.push_back(std::make_shared<QuoteHighlighter>());
    return all.back();
  });
  {
    Closing p("");
    p->Highlighter = nullptr;
    p->autoClosingPath = "a.c";
    typeRune(*p, U'(');
    typeRune(*p, U'(');
    EXPECT_EQ(p.Lines()[0], "(())");
    p->autoClosingPath = "b.c";
    typeRune(*p, U'[');
    EXPECT_EQ(made, (std::vector<std::string>{"a.c", "b.c"}));
    EXPECT_EQ(all[0]->closed, 1);
  }
  EXPECT_EQ(all[1]->closed, 1);  // the state closed its own on the way out
  SetHighlighterFactory(nullptr);
}

TEST(AutoClosing, BackspaceBetweenARememberedPairDeletesBoth) {
  Closing p("");
  typeRune(*p, U'(');
  typeRune(*p, U'x');
  backspace(*p);
  EXPECT_EQ(p.Lines()[0], "()");
  backspace(*p);
  EXPECT_EQ(p.Lines()[0], "");
  // A pair the user typed by hand is not deleted together.
  Closing q("()");
  q.At(0, 1);
  EXPECT_FALSE(q->autoClosingDelete(0, 1));
  q->AutoClosing.DeletePairs = false;
  typeRune(*q, U'[');
  EXPECT_FALSE(q->autoClosingDelete(0, 2));
}

TEST(AutoClosing, UndoForgetsPairsAndPlacesTheCaret) {
  Closing p("a ");
  p.At(0, 1);
  typeRune(*p, U'(');
  EXPECT_EQ(p.Lines()[0], "a() ");
  p.UndoOnce();
  EXPECT_EQ(p.Lines()[0], "a ");
  EXPECT_EQ(p.Caret(), std::make_pair(0, 1));  // where the opener was
  p.RedoOnce();
  EXPECT_EQ(p.Caret(), std::make_pair(0, 2));  // between the two
  // The document moved without the pane: the pair is gone.
  EXPECT_EQ(p->autoClosingPairAt(0, 2), -1);
  typeRune(*p, U')');
  EXPECT_EQ(p.Lines()[0], "a()) ");
}

TEST(AutoClosing, PairsFollowLineSplitsAndPastes) {
  Closing p("x ");
  p.At(0, 1);
  typeRune(*p, U'(');  // x( ) with the pair at (0,1)-(0,2)
  p->exec(std::make_unique<undo::SplitLineCommand>(0, 2));
  p.At(1, 0);
  EXPECT_EQ(p.Lines(), (L{"x(", ") "}));
  typeRune(*p, U')');
  EXPECT_EQ(p.Lines(), (L{"x(", ") "}));  // stepped over on the new line
  // A multi-line paste before a pair on its line carries it to the last pasted line.
  Closing q("");
  typeRune(*q, U'(');
  q->exec(std::make_unique<undo::PasteCommand>(0, 1, "ab\ncd", ")"));
  EXPECT_EQ(q.Lines(), (L{"(ab", "cd)"}));
  q.At(1, 2);
  typeRune(*q, U')');
  EXPECT_EQ(q.Lines(), (L{"(ab", "cd)"}));
  // An untracked command forgets every pair.
  Closing r("");
  typeRune(*r, U'(');
  r->exec(std::make_unique<undo::InsertLineCommand>(1, "z", false));
  EXPECT_TRUE(r->autoClosing->pairs.empty());
}

TEST(AutoClosing, SkippingEndsTheTypingGroup) {
  Closing p("");
  typeRune(*p, U'(');
  typeRune(*p, U'a');
  typeRune(*p, U')');
  typeRune(*p, U'b');
  typeRune(*p, U'c');
  EXPECT_EQ(p.Lines()[0], "(a)bc");
  p.UndoOnce();
  EXPECT_EQ(p.Lines()[0], "(a)");
}

TEST(AutoClosing, EscapedQuoteIsTypedNotSkipped) {
  Closing p("");
  typeRune(*p, U'"');
  EXPECT_EQ(p.Lines()[0], "\"\"");
  typeRune(*p, U'\\');
  typeRune(*p, U'"');
  EXPECT_EQ(p.Lines()[0], "\"\\\"\"");
  EXPECT_EQ(p->autoClosing->pairs.size(), 1u);
}

TEST(AutoClosing, MoveRule) {
  using P = selection::Position;
  struct Case {
    P p, start, end;
    int64_t breaks, last;
    P want;
    bool ok;
  } cases[] = {
      {{0, 1}, {0, 2}, {0, 2}, 0, 1, {0, 1}, true},  // before the edit
      {{0, 2}, {0, 2}, {0, 2}, 0, 1, {0, 3}, true},  // at an insertion point: pushed along
      {{0, 2}, {0, 1}, {0, 3}, 0, 0, {0, 2}, false},  // removed
      {{0, 5}, {0, 1}, {0, 3}, 0, 0, {0, 3}, true},
      {{0, 5}, {0, 3}, {0, 3}, 1, 0, {1, 2}, true},   // split
      {{2, 4}, {0, 1}, {1, 0}, 0, 0, {1, 4}, true},   // a line joined above
      {{1, 3}, {0, 9}, {1, 0}, 0, 0, {0, 12}, true},  // on the joined line
  };
  for (const auto& c : cases) {
    auto [got, ok] = autoClosingMove(c.p, c.start, c.end, c.breaks, c.last);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(got, c.want) << c.p.Line << "," << c.p.Col;
    }
  }
}

TEST(AutoClosing, SeveralCursorsPairAtEveryCaretInOneStep) {
  Closing p("     ");
  p.Carets({{0, 0}, {0, 5}});
  p->multiExecRune(U'(');
  EXPECT_EQ(p.Lines()[0], "()     ()");
  EXPECT_EQ(p.AllCarets(), (testing::Carets{{0, 1}, {0, 8}}));
  EXPECT_EQ(p->Undo->UndoDepth(), 1u);
  p->multiExecRune(U')');  // both step over
  EXPECT_EQ(p.Lines()[0], "()     ()");
  EXPECT_EQ(p.AllCarets(), (testing::Carets{{0, 2}, {0, 9}}));
  p.UndoOnce();
  EXPECT_EQ(p.Lines()[0], "     ");
}

TEST(AutoClosing, SeveralCursorsBackspaceRemovesEmptyPairs) {
  Closing p(" \n ");
  p.Carets({{0, 0}, {1, 0}});
  p->multiExecRune(U'[');
  EXPECT_EQ(p.Lines(), (L{"[] ", "[] "}));
  p->multiExecBackspace();
  EXPECT_EQ(p.Lines(), (L{" ", " "}));
  EXPECT_EQ(p.AllCarets(), (testing::Carets{{0, 0}, {1, 0}}));
}

}  // namespace
}  // namespace zuv::ui
