#include "app/lspfeatures/completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "app/shell/app.h"
#include "base/tempdir.h"
#include "core/buffer/buffer.h"
#include "core/buffer/column_index.h"
#include "core/buffer/line.h"
#include "core/buffer/utf8.h"
#include "core/undo/undo_stack.h"
#include "term/cell.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {
namespace {

// The character before col as a slice of the whole line.
std::string_view charBefore(std::string_view text, int64_t col) { return buffer::RuneSlice(text, col - 1, col); }

// A document in the group's shared pane, the cursor placed by hand.
struct Doc {
  base::TempDir dir{"zuv-completion"};
  std::shared_ptr<ui::EditorGroupWidget> group = ui::NewEditorGroupWidget(term::SingleBorderSet, 4, true, "");

  Doc(const std::string& text, int line, int col) {
    EXPECT_FALSE(group->OpenFile(dir.WriteFile("a.c", text)));
    pane().Cursor->Line = line;
    pane().Cursor->Col = col;
  }
  ui::EditorPaneWidget& pane() { return *group->Editor; }
  std::string text() {
    std::string out;
    const auto& lines = pane().Buf->Lines();
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i].str();
    return out;
  }
  std::pair<int, int> cursor() { return {pane().Cursor->Line, pane().Cursor->Col}; }
  void undo() { pane().Undo->Undo(*pane().Buf); }
};

ui::CompletionItem Entry(std::string label, std::string insert = "", int format = 1) {
  ui::CompletionItem it;
  it.Label = std::move(label);
  it.InsertText = std::move(insert);
  it.InsertTextFormat = format;
  return it;
}

lsp::TextEdit Edit(int64_t sl, int64_t sc, int64_t el, int64_t ec, std::string text) {
  return {{{sl, sc}, {el, ec}}, std::move(text)};
}

TEST(CompletionInsert, ReplacesTheTypedIdentifier) {
  struct Case {
    const char* name;
    const char* doc;
    int col;
    ui::CompletionItem item;
    std::optional<lsp::TextEdit> edit;
    std::vector<std::string> answerLines;
    const char* want;
    std::pair<int, int> cursor;
    bool selected;
  } cases[] = {
      // Asked at "fo", "o" typed since: the edit's end follows the cursor.
      {"text edit extended to the cursor", "x = foo;", 7, Entry("foo"), Edit(0, 4, 0, 6, "foo"), {"x = fo;"},
       "x = foo;", {0, 7}, false},
      {"label without edit or insert text", "x = ge;", 6, Entry("getValue"), std::nullopt, {},
       "x = getValue;", {0, 12}, false},
      {"insert text over the typed part", "x = ge;", 6, Entry("getValue", "getValue()"), std::nullopt, {},
       "x = getValue();", {0, 14}, false},
      {"an empty range replaces the typed part", "x = ge;", 6, Entry("getValue"), Edit(0, 6, 0, 6, "getAll"),
       {"x = ge;"}, "x = getAll;", {0, 10}, false},
      {"snippet with a final stop", "fo", 2, Entry("foo", "foo($1)$0", 2), std::nullopt, {}, "foo()", {0, 4}, false},
      {"placeholder selected, cursor after", "na", 2, Entry("name", "${1:name}", 2), std::nullopt, {}, "name",
       {0, 4}, true},
      {"only a final stop", "a", 1, Entry("ab", "a$0b", 2), std::nullopt, {}, "ab", {0, 1}, false},
      {"no stops: after the text", "a", 1, Entry("ab", "abc", 2), std::nullopt, {}, "abc", {0, 3}, false},
      {"multi-line snippet", "fo", 2, Entry("for", "for {\n\t$1\n}", 2), std::nullopt, {}, "for {\n\t\n}", {1, 1},
       false},
  };
  for (const auto& c : cases) {
    Doc d(c.doc, 0, c.col);
    ASSERT_TRUE(insertCompletionInto(d.pane(), c.item, c.edit, c.answerLines, c.col - 1)) << c.name;
    EXPECT_EQ(d.text(), c.want) << c.name;
    EXPECT_EQ(d.cursor(), c.cursor) << c.name;
    EXPECT_EQ(d.pane().Selection->Active, c.selected) << c.name;
    if (c.selected) {
      EXPECT_EQ(d.pane().Selection->Anchor.Col, 0) << c.name;
    }
  }
}

TEST(CompletionInsert, AdditionalEditsMoveTheCursorAndUndoAsOne) {
  Doc d("int main() {\n  compute_t\n}", 1, 11);
  ui::CompletionItem item = Entry("compute_total");
  item.AdditionalEdits.push_back({0, 0, 0, 0, "#include \"lib.h\"\n"});
  ASSERT_TRUE(insertCompletionInto(d.pane(), item, std::nullopt, {}, 11));
  EXPECT_EQ(d.text(), "#include \"lib.h\"\nint main() {\n  compute_total\n}");
  EXPECT_EQ(d.cursor(), (std::pair<int, int>{2, 15})) << "one line further down";
  d.undo();
  EXPECT_EQ(d.text(), "int main() {\n  compute_t\n}") << "one undo removes both";
}

TEST(CompletionInsert, AdditionalEditsFollowWhatWasTypedSinceTheAnswer) {
  // Asked at column 5 of "x = f + y"; "oo" typed since; the extra edit was at "y".
  Doc d("x = foo + y", 0, 7);
  ui::CompletionItem item = Entry("foo");
  item.AdditionalEdits.push_back({0, 8, 0, 9, "z"});
  ASSERT_TRUE(insertCompletionInto(d.pane(), item, std::nullopt, {"x = f + y"}, 5));
  EXPECT_EQ(d.text(), "x = foo + z");
}

TEST(CompletionInsert, RangesOutsideTheDocumentChangeNothing) {
  for (const auto& e : {Edit(5, 0, 5, 1, "x"), Edit(-1, 0, 0, 1, "x"), Edit(0, 2, -3, 0, "x")}) {
    Doc d("abc", 0, 3);
    EXPECT_FALSE(insertCompletionInto(d.pane(), Entry("abc"), e, {"abc"}, 3));
    EXPECT_EQ(d.text(), "abc");
  }
}

// The identifier's start before col, walking back over the decoded runes.
int64_t decodedIdentStart(std::string_view line, int64_t col) {
  const std::u32string runes = buffer::DecodeRunes(line);
  int64_t start = std::clamp<int64_t>(col, 0, static_cast<int64_t>(runes.size()));
  while (start > 0 && isIdentRune(runes[static_cast<size_t>(start - 1)])) --start;
  return start;
}

// The identifier before the cursor, over multi-byte runes, invalid bytes and a cursor
// past the end of the line: the walk back over bytes agrees with one over decoded runes.
TEST(CompletionIdent, StartOfTheIdentifierBeforeTheCursor) {
  struct Case {
    std::string line;
    int col;
    int start;  // -1: as the decoded walk gives
  } cases[] = {
      {"foo", 3, 0},
      {"a.foo_1", 7, 2},
      {"a.foo_1", 4, 2},
      {"x foo", 0, 0},
      {"\xc3\xa9t\xc3\xa9" "ab", 5, 3},
      {"\xe2\x82\xac" "ab", 3, 1},
      {"ab", 9, 0},
      {"ab ", 9, 3},
      {"", 2, 0},
      {"\xf0\x9f\x98\x80", 1, 1},
      {"\xff" "ab", 3, -1},
      {"\xe2\x82" "ab", 4, -1},
      {"a\xe2\x82" "b_c", 5, -1},
      {"\xf0\x9f" "x", 2, -1},
  };
  for (const auto& c : cases) {
    Doc d("", 0, c.col);
    d.pane().Buf->SetLine(0, c.line);
    const identPos id = identStartIn(d.pane());
    EXPECT_EQ(id.start, c.start >= 0 ? c.start : decodedIdentStart(c.line, c.col)) << c.line << " at " << c.col;
    EXPECT_EQ(id.start, decodedIdentStart(c.line, c.col)) << c.line << " at " << c.col;
    EXPECT_EQ(id.col, c.col);
  }
}

TEST(CompletionIdent, CharacterBeforeTheColumn) {
  // Against the count and slice of the whole line it replaces; a line long enough for
  // column marks is asked near its start, its marks and its end.
  const std::string longLine = std::string(buffer::kIndexedLineBytes, 'x') + "\xe2\x82\xac(\xff" "ab";
  const std::string lines[] = {"", "abc", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac(", "\xff" "a", "a\xe2\x82" "b",
                               "\xf0\x9f\x98\x80)", "\xf0\x9f" "x", std::string(300, 'x') + "(", longLine};
  for (const std::string& line : lines) {
    const buffer::Line l(line);
    const int64_t n = buffer::RuneCount(line);
    for (int64_t col = -1; col <= n + 2; col += col < 8 || col > n - 8 ? 1 : 4093) {
      const std::string_view want = col <= 0 || col > n ? std::string_view() : buffer::RuneSlice(line, col - 1, col);
      EXPECT_EQ(identifierBefore(l, col).before, want) << line.substr(0, 20) << " at " << col;
    }
  }
}

// The identifier and the character before the cursor against a walk over the decoded
// line, through random edits: typing at and before the cursor, moving it both ways,
// invalid and multi-byte runes, text cut. Once on a short line, once behind a prefix
// long enough for column marks, which the line keeps through the edits.
TEST(CompletionIdent, AgreesWithADecodedWalkThroughEdits) {
  const std::string pieces[] = {
      "a", "_", "9", " ", ".", "(", "\xc3\xa9", "\xe2\x82", "\xac", "\xff", "\xf0\x9f\x98\x80", "\xc3"};
  // The prefix ends in a space: no identifier and no character reaches back into it.
  std::string longPrefix;
  while (longPrefix.size() < buffer::kIndexedLineBytes) longPrefix += "ab \xc3\xa9\xff\t";
  longPrefix += ' ';
  for (const std::string& prefix : {std::string(), longPrefix}) {
    SCOPED_TRACE(prefix.size());
    const int64_t pre = buffer::RuneCount(prefix);
    std::mt19937 rng(7);
    buffer::Line line(prefix);
    std::string tail;
    int64_t col = 0;  // in the tail
    for (int step = 0; step < 4000; ++step) {
      const int64_t n = buffer::RuneCount(tail);
      const auto edit = [&](size_t at, size_t removed, std::string_view insert) {
        if (!buffer::Line::EditInPlace(line, prefix.size() + at, removed, insert))
          line = buffer::Line::Edit(line, prefix.size() + at, removed, insert);
        tail.replace(at, removed, insert);
      };
      switch (rng() % 8) {
        case 0:  // move anywhere, sometimes past the end
          col = static_cast<int64_t>(rng() % static_cast<uint64_t>(n + 3)) - 1;
          break;
        case 1: {  // cut the line somewhere
          const size_t keep = rng() % (tail.size() + 1);
          edit(keep, tail.size() - keep, "");
          break;
        }
        case 2:  // type before the cursor
          edit(buffer::ByteOffset(tail, std::max<int64_t>(col - 1, 0)), 0, pieces[rng() % std::size(pieces)]);
          break;
        default: {  // type at the cursor and move past it
          const size_t at = buffer::ByteOffset(tail, col);
          const std::string& p = pieces[rng() % std::size(pieces)];
          edit(at, 0, p);
          col = buffer::RuneCount(std::string_view(tail).substr(0, at + p.size()));
          break;
        }
      }
      if (tail.size() > 400) edit(0, 200, "");
      ASSERT_EQ(line.view().substr(prefix.size()), tail);
      // A column before the tail's start stands at its start.
      const int64_t at = std::max<int64_t>(col, 0);
      const identBefore got = identifierBefore(line, pre + at);
      ASSERT_EQ(got.start, pre + decodedIdentStart(tail, at)) << step;
      ASSERT_EQ(got.before, at == 0 ? (pre > 0 ? std::string_view(" ") : std::string_view()) : charBefore(tail, at))
          << step;
      const int64_t start = decodedIdentStart(tail, at);
      ASSERT_EQ(got.ident, buffer::RuneSlice(tail, start, std::min(at, buffer::RuneCount(tail)))) << step;
    }
  }
}

TEST(CompletionConvert, KindsAndFields) {
  struct Case {
    int64_t lsp;
    ui::CompletionKind want;
  } cases[] = {{3, ui::CompletionKind::Function},  {4, ui::CompletionKind::Function}, {2, ui::CompletionKind::Method},
               {20, ui::CompletionKind::Constant}, {22, ui::CompletionKind::Class},   {25, ui::CompletionKind::Class},
               {10, ui::CompletionKind::Field},    {14, ui::CompletionKind::Keyword}, {15, ui::CompletionKind::Snippet},
               {9, ui::CompletionKind::Module},    {6, ui::CompletionKind::Variable}, {26, ui::CompletionKind::Variable},
               {0, ui::CompletionKind::Variable}};
  for (const auto& c : cases) EXPECT_EQ(lspKindToUI(c.lsp), c.want) << c.lsp;

  lsp::CompletionItem it;
  it.Label = "x";
  it.TextEdit = lsp::CompletionTextEdit{std::nullopt, lsp::Range{{0, 0}, {0, 1}}, lsp::Range{{0, 0}, {0, 2}}, "xy"};
  it.AdditionalTextEdits.push_back({{{0, 2}, {0, 2}}, "!"});
  auto ui = LspToUICompletions({it}, {"😀b"});
  ASSERT_EQ(ui.size(), 1u);
  EXPECT_EQ(ui[0].InsertText, "xy") << "the edit's text stands in for missing insert text";
  EXPECT_EQ(ui[0].AdditionalEdits.at(0).StartCol, 1) << "UTF-16 columns become characters";
  auto edit = completionTextEdit(it);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->Range.End.Character, 2) << "an insert-and-replace edit uses its replace range";
}

}  // namespace
}  // namespace zuv::app
