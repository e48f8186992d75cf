#include "ui/pane/brackets.h"

#include <functional>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "ui/pane/editor_pane.h"

namespace zuv::ui {
namespace {

using Kind = diff::LineChangeKind;

std::shared_ptr<EditorPaneWidget> Pane(std::string_view text) {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText(text);
  auto vp = std::make_shared<view::Viewport>();
  vp->Width = 40;
  vp->Height = 10;
  auto p = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), vp);
  p->Selection = std::make_shared<selection::Selection>();
  p->Folds = std::make_shared<fold::State>();
  p->Folds->SetRanges(fold::ComputeIndentRanges(buf->Lines()));
  return p;
}

using Match = std::tuple<int64_t, int64_t, bool>;

TEST(BracketMatch, FindsThePartnerAcrossNesting) {
  auto p = Pane("f(g(x), a[1])");
  const std::pair<int, Match> cases[] = {
      {1, {0, 12, true}},   // the first "(" pairs with the last ")"
      {3, {0, 5, true}},    //
      {12, {0, 1, true}},   //
      {11, {0, 9, true}},   // "]" finds "[" whatever parentheses lie between
      {13, {0, 0, false}},  // just after ")" is not on it
      {0, {0, 0, false}},   // not a bracket
  };
  for (const auto& [col, want] : cases) {
    *p->Cursor = {0, col};
    EXPECT_EQ(p->scanMatchingBracket(), want) << col;
  }
}

TEST(BracketMatch, ColumnsCountCharactersNotBytes) {
  // The character under the cursor is found by walking the line before it is decoded.
  auto p = Pane("\u00e9(\u4e2d\xE9[\t]\xE4\xB8)x");
  const std::pair<int, Match> cases[] = {
      {1, {0, 9, true}},  {9, {0, 1, true}},  {4, {0, 6, true}},  {6, {0, 4, true}},
      {0, {0, 0, false}}, {3, {0, 0, false}}, {7, {0, 0, false}}, {8, {0, 0, false}},  // two stray bytes
      {10, {0, 0, false}}, {11, {0, 0, false}}, {99, {0, 0, false}},
  };
  for (const auto& [col, want] : cases) {
    *p->Cursor = {0, col};
    EXPECT_EQ(p->scanMatchingBracket(), want) << col;
  }
}

TEST(BracketMatch, PlainRunsBeforeTheCursorAreCountedInBlocks) {
  // Runs broken by a tab, a wide character or a raw byte at every offset of an
  // eight-byte block: the walk to the cursor's character takes plain bytes in blocks.
  for (const std::string stop : {"\t", "\u4e2d", "\xE9", "\u00e9"}) {
    for (int k = 0; k < 20; ++k) {
      const auto run = [](int n, char c) { return std::string(static_cast<size_t>(n), c); };
      auto p = Pane(run(k, 'x') + stop + "(" + run(9 + k, 'y') + stop + ")" + run(k, 'z'));
      const int open = k + 1, close = open + 1 + (9 + k) + 1;
      const std::pair<int, Match> cases[] = {
          {open, {0, close, true}},  {close, {0, open, true}},   {open - 1, {0, 0, false}},
          {open + 1, {0, 0, false}}, {close - 1, {0, 0, false}}, {close + 1, {0, 0, false}},
      };
      for (const auto& [col, want] : cases) {
        *p->Cursor = {0, col};
        EXPECT_EQ(p->scanMatchingBracket(), want) << stop << " " << k << " " << col;
      }
    }
  }
}

TEST(BracketMatch, CrossesLinesAndSkipsEmptyOnes) {
  auto p = Pane("{\n  a(\n\n)}");
  *p->Cursor = {0, 0};
  EXPECT_EQ(p->findMatchingBracket(), (Match{3, 1, true}));
  *p->Cursor = {3, 1};
  EXPECT_EQ(p->findMatchingBracket(), (Match{0, 0, true}));
  *p->Cursor = {1, 3};
  EXPECT_EQ(p->findMatchingBracket(), (Match{3, 0, true}));
  auto q = Pane("((\n)");
  *q->Cursor = {0, 0};
  EXPECT_EQ(q->findMatchingBracket(), (Match{0, 0, false}));
}

TEST(BracketMatch, ColumnsOnOtherLinesCountCharacters) {
  // Wide characters and stray bytes before the match, on a line other than the cursor's.
  auto p = Pane("\u00e9{\n\u4e2d\xE9[(\n\xE4\xB8\u00e9)]}x");
  const std::pair<cursor::Cursor, Match> cases[] = {
      {{0, 1}, {2, 5, true}}, {{2, 5}, {0, 1, true}}, {{1, 3}, {2, 3, true}},
      {{2, 3}, {1, 3, true}}, {{1, 2}, {2, 4, true}}, {{2, 4}, {1, 2, true}},
  };
  for (const auto& [at, want] : cases) {
    *p->Cursor = at;
    EXPECT_EQ(p->scanMatchingBracket(), want) << at.Line << ":" << at.Col;
  }
}

TEST(BracketMatch, CachedPerPositionAndGeneration) {
  auto p = Pane("(a)");
  *p->Cursor = {0, 0};
  EXPECT_EQ(p->findMatchingBracket(), (Match{0, 2, true}));
  p->Buf->SetText("(ab)");
  // Until the change is flushed the cached answer stands.
  EXPECT_EQ(p->findMatchingBracket(), (Match{0, 2, true}));
  p->bufferDirty = true;
  p->FlushOnChange();
  EXPECT_EQ(p->findMatchingBracket(), (Match{0, 3, true}));
  // Pointed at another document, the pane asks again.
  auto other = std::make_shared<buffer::Buffer>();
  other->SetText("()");
  p->Buf = other;
  EXPECT_EQ(p->findMatchingBracket(), (Match{0, 1, true}));
}

TEST(BracketMatch, GoToExpandsClearsSelectionAndScrolls) {
  auto p = Pane("a {\n  b\n  }\nx");
  p->Folds->Toggle(0);
  *p->Cursor = {0, 2};
  p->Selection->Start(0, 0);
  p->GoToMatchingBracket();
  EXPECT_EQ(*p->Cursor, (cursor::Cursor{2, 2}));
  EXPECT_FALSE(p->Selection->Active);
  EXPECT_FALSE(p->Folds->IsCollapsed(0));
}

struct ColorCase {
  std::vector<std::string> lines;
  std::vector<std::vector<bracketColorEntry>> want;
};

TEST(BracketColors, DepthsStringsAndComments) {
  const std::vector<term::Style> three{1, 2, 3};
  const ColorCase cases[] = {
      {{"(((())))"}, {{{0, 1}, {1, 2}, {2, 3}, {3, 1}, {4, 1}, {5, 3}, {6, 2}, {7, 1}}}},
      {{R"(x = "((" + (1))"}, {{{11, 1}, {13, 1}}}},
      {{")("}, {{{0, 1}, {1, 1}}}},                         // an extra closer stays at depth 0
      {{"[)"}, {{{0, 1}, {1, 1}}}},                         // kinds are not paired
      {{"\"(", "()"}, {{}, {{0, 1}, {1, 1}}}},              // a double-quoted string ends with its line
      {{"`(", "()`", "()"}, {{}, {}, {{0, 1}, {1, 1}}}},    // a backquoted one goes on
      {{"(// )", ")"}, {{{0, 1}}, {{0, 1}}}},               // line comment
      {{"/* ( ", " ) */ ("}, {{}, {{6, 1}}}},               // block comment across lines
      {{R"x("a\"(" ())x"}, {{{7, 1}, {8, 1}}}},             // an escaped quote stays inside
      {{"é(ü)"}, {{{1, 1}, {3, 1}}}},                       // columns are characters
  };
  for (const auto& c : cases) {
    buffer::LineList lines;
    for (const auto& l : c.lines) lines.push_back(l);
    EXPECT_EQ(computeBracketColorsOf(lines, three), c.want) << c.lines[0];
  }
  buffer::LineList one{"()"};
  EXPECT_TRUE(computeBracketColorsOf(one, {}).empty());
}

// Kept colours agree with a colouring from the top after every kind of edit, however
// many edits come between two updates (past the change log's reach too).
TEST(BracketColors, KeptColoursFollowEditsAsAFreshColouring) {
  const std::vector<term::Style> styles{1, 2, 3};
  const char* pieces[] = {"(", ")", "[", "}", "x", "\"", "'", "`", "//", "/*", "*/", "\\", " ", "é"};
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto line = [&] {
    std::string t;
    for (size_t n = pick(6); n > 0; n--) t += pieces[pick(std::size(pieces))];
    return t;
  };
  buffer::Buffer doc;
  std::string text;
  for (int i = 0; i < 40; i++) text += line() + "\n";
  doc.SetText(text);
  bracketColoring c;
  for (int round = 0; round < 2000; round++) {
    const size_t edits = round % 50 == 49 ? 70 : 1 + pick(4);
    for (size_t e = 0; e < edits; e++) {
      const auto n = doc.LineCount();
      const auto at = static_cast<int64_t>(pick(static_cast<size_t>(n)));
      switch (pick(5)) {
        case 0:
          doc.SetLine(at, line());
          break;
        case 1:
          doc.InsertLine(static_cast<int64_t>(pick(static_cast<size_t>(n) + 1)), line());
          break;
        case 2:
          if (n > 1) doc.DeleteLine(at);
          break;
        case 3: {
          std::vector<buffer::Line> fresh;
          for (size_t k = pick(3); k > 0; k--) fresh.emplace_back(line());
          doc.Splice(at, static_cast<int64_t>(pick(3)), fresh);
          if (doc.LineCount() == 0) doc.InsertLine(0, line());
          break;
        }
        default:
          doc.InsertRune(at, 0, U"([x)]\"`"[pick(7)]);
      }
    }
    updateBracketColors(c, doc, styles);
    ASSERT_EQ(c.colors, computeBracketColorsOf(doc.Lines(), styles)) << "round " << round;
  }
  updateBracketColors(c, doc, {4, 5});
  EXPECT_EQ(c.colors, computeBracketColorsOf(doc.Lines(), {4, 5})) << "other styles";
}

// A key costs the lines whose colours can change: a letter rescans its line and the
// one before; a bracket, every line after it too.
TEST(BracketColors, AnEditRescansUntilALineStartsAsBefore) {
  buffer::Buffer doc;
  std::string text;
  for (int i = 0; i < 1000; i++) text += "f(a[i]) { x; }\n";
  doc.SetText(text);
  bracketColoring c;
  updateBracketColors(c, doc, {1, 2});
  EXPECT_EQ(c.linesScanned, 1000u);
  struct Case {
    const char* what;
    std::function<void()> edit;
    uint64_t scanned;
  } cases[] = {
      {"a letter", [&] { doc.InsertRune(500, 3, U'x'); }, 2},
      {"nothing", [] {}, 0},
      {"a bracket", [&] { doc.InsertRune(500, 0, U'('); }, 2 + 499},
      {"a line at the top", [&] { doc.InsertLine(0, "y"); }, 1},
      {"a line at the end", [&] { doc.InsertLine(doc.LineCount(), "z"); }, 2},
  };
  for (const auto& k : cases) {
    const uint64_t before = c.linesScanned;
    k.edit();
    updateBracketColors(c, doc, {1, 2});
    EXPECT_EQ(c.linesScanned - before, k.scanned) << k.what;
    EXPECT_EQ(c.colors, computeBracketColorsOf(doc.Lines(), {1, 2})) << k.what;
  }
}

TEST(ScrollMarks, NewerRankWinsAndTouchingStylesMerge) {
  std::vector<ScrollMark> m;
  appendGitScrollMark(m, 0, 2, Kind::Added);
  appendGitScrollMark(m, 2, 3, Kind::Added);  // touches: merged
  appendGitScrollMark(m, 4, 2, Kind::Modified);  // overlaps the added mark's last row: cuts it back
  appendGitScrollMark(m, 5, 2, Kind::Added);     // lower rank: loses the shared row
  appendGitScrollMark(m, 7, 1, Kind::Added);     // merges with the previous added mark
  const std::vector<ScrollMark> want{{0, 4, term::StyleMarkAdded, 1},
                                     {4, 2, term::StyleMarkModified, 2},
                                     {6, 2, term::StyleMarkAdded, 1}};
  EXPECT_EQ(m, want);
  // A higher rank over a whole mark removes it and is added against the one before.
  std::vector<ScrollMark> r{{0, 2, term::StyleMarkDeleted, 3}, {2, 1, term::StyleMarkAdded, 1}};
  appendGitScrollMark(r, 2, 1, Kind::Deleted);
  EXPECT_EQ(r, (std::vector<ScrollMark>{{0, 3, term::StyleMarkDeleted, 3}}));
}

TEST(ScrollMarks, RunsBecomeAscendingMergedMarks) {
  auto p = Pane("a\nb\nc\nd\ne\nf\ng\nh");
  p->SetLineChanges({Kind::None, Kind::Added, Kind::Added, Kind::None, Kind::Modified, Kind::Modified,
                     Kind::Deleted, Kind::None});
  auto marks = p->gitScrollMarks(p->rowLayout(40));
  const std::vector<ScrollMark> want{{1, 2, term::StyleMarkAdded, 1},
                                     {4, 2, term::StyleMarkModified, 2},
                                     {6, 1, term::StyleMarkDeleted, 3}};
  EXPECT_EQ(marks, want);
  for (size_t i = 1; i < marks.size(); ++i) EXPECT_GE(marks[i].Item, marks[i - 1].Item + marks[i - 1].Count);
}

TEST(ScrollMarks, AFullyAddedFileHasNone) {
  auto p = Pane("a\nb\nc");
  p->SetLineChanges({Kind::Added, Kind::Added, Kind::Added});
  EXPECT_TRUE(p->gitScrollMarks(p->rowLayout(40)).empty());
  p->SetLineChanges({Kind::Added, Kind::Added, Kind::None});
  EXPECT_EQ(p->gitScrollMarks(p->rowLayout(40)).size(), 1u);
}

TEST(ScrollMarks, InsideACollapsedFoldTheHigherRankShows) {
  for (bool modifiedFirst : {false, true}) {
    auto p = Pane("a\n  b\n  c\nd");
    p->Folds->Toggle(0);
    p->SetLineChanges({Kind::None, modifiedFirst ? Kind::Modified : Kind::Added,
                       modifiedFirst ? Kind::Added : Kind::Modified, Kind::None});
    EXPECT_EQ(p->gitScrollMarks(p->rowLayout(40)),
              (std::vector<ScrollMark>{{0, 1, term::StyleMarkModified, 2}}))
        << modifiedFirst;
  }
}

TEST(ScrollMarks, OverlayKindsAndDeletedRows) {
  auto p = Pane("a\nb\nc\nd");
  auto o = std::make_shared<DiffOverlay>();
  o->Kinds = {diff::LineKind::Context, diff::LineKind::Added, diff::LineKind::Context, diff::LineKind::Context};
  o->Deleted[3] = {{1, "old1", diff::LineKind::Removed}, {2, "old2", diff::LineKind::Removed}};
  p->SetDiffOverlay(o);
  // Line 3 has two deleted rows above it: rows 0, 1, 2, then 3–4 deleted, 5 the line.
  EXPECT_EQ(p->gitScrollMarks(p->rowLayout(40)),
            (std::vector<ScrollMark>{{1, 1, term::StyleMarkAdded, 1}, {3, 2, term::StyleMarkDeleted, 3}}));
  // The index follows a replaced kind list.
  o->Kinds[1] = diff::LineKind::Context;
  ++o->kindsGen;
  EXPECT_EQ(p->gitScrollMarks(p->rowLayout(40)), (std::vector<ScrollMark>{{3, 2, term::StyleMarkDeleted, 3}}));
}

TEST(ScrollMarks, ChangeIndexIsCachedByIdentity) {
  auto p = Pane("a\nb");
  p->SetLineChanges({Kind::Added, Kind::None});
  const ui::gitChangeIndex& a = p->gitChangeIndex();
  EXPECT_EQ(a.runs, (std::vector<gitChangeRun>{{0, 1, Kind::Added}}));
  p->SetLineChanges({Kind::None, Kind::Modified});
  EXPECT_EQ(p->gitChangeIndex().runs, (std::vector<gitChangeRun>{{1, 2, Kind::Modified}}));
  // Another document with a list of the same length, assigned directly.
  auto other = std::make_shared<buffer::Buffer>();
  other->SetText("x\ny");
  p->Buf = other;
  p->LineChanges = {Kind::Added, Kind::None};
  EXPECT_EQ(p->gitChangeIndex().runs, (std::vector<gitChangeRun>{{0, 1, Kind::Added}}));
}

}  // namespace
}  // namespace zuv::ui
