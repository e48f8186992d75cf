/*
 * Checks the overlay first alone, with its fields filled by hand, then attached to an editor pane
 * over a small buffer, where gutter width, phantom counts and row layout show its effect. The
 * syntax tests put a fake highlighter behind the side factory; it records the path, peer and
 * anchor it was made with, so the tests can check which side answered, in what order the
 * highlighters were made and when the factory is not called again.
 */
#include "ui/pane/diff_overlay.h"

#include <gtest/gtest.h>

#include "core/undo/commands.h"
#include "ui/pane/editor_pane.h"

namespace zuv::ui {
namespace {

TEST(DiffOverlay, GutterWidthFromNumbers) {
  DiffOverlay o;
  o.Nums = {1, 2, 120};
  // 120 has three digits, plus 3 makes 6; MinGutter is still 0 and has no say.
  EXPECT_EQ(o.gutterWidth(), 6);
  o.MinGutter = 8;
  EXPECT_EQ(o.gutterWidth(), 8);
  o.MinGutter = 0;
  o.Nums.push_back(12345);  // a longer list is measured again
  // MinGutter is back at 0, so this 8 comes from five digits plus 3.
  EXPECT_EQ(o.gutterWidth(), 8);
}

TEST(DiffOverlay, VisibleAndHiddenLines) {
  DiffOverlay o;
  o.Hidden = {{2, 4}};
  EXPECT_EQ(*o.visibleLines(10), (std::vector<int>{0, 1, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(o.hidden(4));
  EXPECT_FALSE(o.hidden(5));
  EXPECT_FALSE(o.hidden(1));
  // The generation is read after a list was built; asking again with the same count must leave it
  // as it is.
  const uint64_t gen = o.visibleGen();
  o.visibleLines(10);
  EXPECT_EQ(o.visibleGen(), gen);  // cached per line count
  DiffOverlay all;
  all.Hidden = {{0, 9}};
  auto v = all.visibleLines(10);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->empty());
  // Ranges past the end and overlapping the start are cut to the document.
  DiffOverlay edge;
  edge.Hidden = {{0, 0}, {3, 100}};
  EXPECT_EQ(*edge.visibleLines(5), (std::vector<int>{1, 2}));
}

TEST(DiffOverlay, PhantomCounts) {
  DiffOverlay o;
  EXPECT_TRUE(o.phantoms().empty());
  o.Deleted[2] = {diff::SideLine{7, "old", diff::LineKind::Removed}, diff::SideLine{130, "old2", diff::LineKind::Removed}};
  o.Fillers[2] = 1;
  o.Fillers[5] = 0;
  o.Notes[4] = {NoteRow{" note", 0, 0}};
  EXPECT_EQ(o.phantoms(), (PhantomMap{{2, 3}, {4, 1}}));
  // The largest deleted number is 130, hence three digits; Nums plays no part here.
  EXPECT_EQ(diffGutterDigits(&o), 3);
  EXPECT_EQ(diffGutterDigits(nullptr), 0);
}

TEST(DiffOverlay, AttachingBindsAndRenewsPhantoms) {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText("a\nb\nc");
  auto pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
  // Edits the buffer before the overlay is attached, so ver has to be taken from the buffer at
  // attach time.
  undo::InsertRuneCommand(0, 0, U'x').Apply(*buf);
  auto o = std::make_shared<DiffOverlay>();
  o->Deleted[1] = {diff::SideLine{42, "gone", diff::LineKind::Removed}};
  const uint64_t gen = pane->phantomGen;
  pane->SetDiffOverlay(o);
  EXPECT_EQ(o->buf, buf->Id());
  EXPECT_EQ(o->ver, buf->Version());
  EXPECT_EQ(pane->phantoms, (PhantomMap{{1, 1}}));
  EXPECT_EQ(pane->diffNumDigits, 2);
  // Each SetDiffOverlay call raises the generation by one, also when the same overlay is set again
  // or the overlay is taken away.
  EXPECT_EQ(pane->phantomGen, gen + 1);
  pane->SetDiffOverlay(o);  // the same overlay again
  EXPECT_EQ(pane->phantomGen, gen + 2);
  // Deleted lines become phantom rows above their line.
  auto& l = pane->rowLayout(80);
  EXPECT_EQ(l.appendRows({}, 0, 0, 4),
            (std::vector<editorRow>{{0, 0, 0, -1}, {1, 0, 0, 0}, {1, 0, 0, -1}, {2, 0, 0, -1}}));
  pane->SetDiffOverlay(nullptr);
  EXPECT_TRUE(pane->phantoms.empty());
  EXPECT_EQ(pane->phantomGen, gen + 3);
  // Without the overlay the three buffer lines are the only rows left.
  EXPECT_EQ(pane->rowLayout(80).total(), 3);
}

TEST(DiffOverlay, NumbersDecideThePaneGutter) {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText("a\nb\nc");
  auto pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
  pane->LineNumbers = true;
  EXPECT_EQ(pane->GutterWidth(), 5);
  auto o = std::make_shared<DiffOverlay>();
  o->Nums = {1, 2, 120};
  pane->SetDiffOverlay(o);
  // The overlay's width, three digits plus 3, replaces the pane's own 5.
  EXPECT_EQ(pane->GutterWidth(), 6);
}

TEST(DiffOverlay, HiddenRangesHideLinesEvenUnderWrap) {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText("0\n1\n2\n3\n4\n5");
  auto pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
  pane->Folds = std::make_shared<fold::State>();
  pane->Folds->SetRanges({{0, 2}});
  pane->Folds->Collapse(0);
  auto o = std::make_shared<DiffOverlay>();
  o->Hidden = {{4, 4}};
  pane->SetDiffOverlay(o);
  pane->WordWrap = true;
  // Wrap on: the collapsed fold hides nothing; the hidden range still does.
  EXPECT_EQ(pane->rowLayout(10).total(), 5);
  pane->WordWrap = false;
  // Wrap off: both apply.
  EXPECT_EQ(pane->rowLayout(10).total(), 3);
}

}  // namespace
}  // namespace zuv::ui

namespace zuv::ui {
namespace {

// Records how the overlay makes and asks its side highlighters.
class FakeSide : public PaneHighlighter {
 public:
  std::string path;
  PaneHighlighter* peer = nullptr;
  PaneHighlighter* anchor = nullptr;
  void SyncBuffer(const buffer::Buffer&) override {}
  std::vector<SyntaxSpan> HighlightLineAt(const buffer::LineList& lines, int64_t i) override {
    // One span over the whole line in a fixed style, so the expected result follows from the
    // text's length alone.
    return {{0, int64_t(lines[size_t(i)].size()), 25}};
  }
};

TEST(DiffOverlaySyntax, SidesAnswerOnlyForTheirStoredText) {
  DiffOverlay o;
  o.Nums = {1, 3, 2};
  EXPECT_FALSE(o.syntaxAt(0, "old 1").second) << "no syntax";
  EXPECT_FALSE(o.deletedSyntax(1, "old 1").second);
  auto syn = std::make_shared<diffSyntax>();
  std::vector<std::shared_ptr<FakeSide>> made;
  syn->New = [&](const std::string& path, PaneHighlighter* peer, PaneHighlighter* anchor) {
    auto f = std::make_shared<FakeSide>();
    f->path = path;
    f->peer = peer;
    f->anchor = anchor;
    made.push_back(f);
    return f;
  };
  syn->oldSide.path = "a.c";
  syn->oldSide.lines = buffer::LineList{"old 1", "old 2"};
  syn->newSide.path = "a.c";
  syn->newSide.lines = buffer::LineList{"new 1", "new 2", "new 3"};
  auto anchor = std::make_shared<FakeSide>();
  syn->newSide.anchor = anchor;
  o.Syntax = syn;
  o.NewSide = {false, true};  // line 2 has no entry: the old side
  struct Case {
    int64_t line;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {0, "old 1", true}, {1, "new 3", true}, {2, "old 2", true},
      {1, "new 3 edited", false},  // the stored line differs from the drawn text
      {0, "new 1", false},         // the other side's text
      {3, "old 1", false},         // outside Nums
      {-1, "old 1", false},
  };
  for (const auto& c : cases) {
    auto [spans, ok] = o.syntaxAt(c.line, c.text);
    EXPECT_EQ(ok, c.ok) << c.line << " " << c.text;
    std::vector<SyntaxSpan> want;
    if (ok) want.push_back({0, int64_t(c.text.size()), 25});
    EXPECT_EQ(spans, want);
  }
  EXPECT_TRUE(o.deletedSyntax(2, "old 2").second);
  // Numbers are 1-based, so 0 is refused even for an empty text; 3 is refused because the old side
  // has two lines.
  EXPECT_FALSE(o.deletedSyntax(0, "").second);
  EXPECT_FALSE(o.deletedSyntax(3, "old 3").second);
  ASSERT_EQ(made.size(), 2u) << "one highlighter per side, made on first use";
  // The first case asks the old side, at a time when the new side has no highlighter to share. No
  // anchor was set on the old side either.
  EXPECT_EQ(made[0]->peer, nullptr);
  EXPECT_EQ(made[0]->anchor, nullptr);
  // The second case asks the new side, whose factory call then receives the old side's highlighter
  // as peer.
  EXPECT_EQ(made[1]->peer, made[0].get()) << "the second side shares with the first";
  EXPECT_EQ(made[1]->anchor, anchor.get());
}

TEST(DiffOverlaySyntax, ASideWithoutGrammarStopsForGood) {
  DiffOverlay o;
  o.Nums = {1};
  o.Syntax = std::make_shared<diffSyntax>();
  int calls = 0;
  o.Syntax->New = [&](const std::string&, PaneHighlighter*, PaneHighlighter*) {
    calls++;
    return std::shared_ptr<PaneHighlighter>();
  };
  o.Syntax->oldSide.path = "a.unknown";
  o.Syntax->oldSide.lines = buffer::LineList{"x"};
  EXPECT_FALSE(o.syntaxAt(0, "x").second);
  EXPECT_FALSE(o.syntaxAt(0, "x").second);
  // The factory's null result clears path, and the second request stops at the empty path before
  // reaching the factory.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(o.Syntax->oldSide.path, "");
}

}  // namespace
}  // namespace zuv::ui
