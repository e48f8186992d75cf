/*
 * Checks that line-keyed overlay data follows edits, from shifting one map, through splicing an
 * overlay, to a pane that replays buffer changes. In the pane tests, edits go to the buffer first
 * and reach the overlay only at the next sync, after which phantom rows and layouts are compared.
 * The later tests cover overlays that can't catch up, and filler rows added or removed directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/pane/diff_overlay.h"
#include "ui/pane/editor_pane.h"
#include "ui/pane/shift_keys.h"

namespace zuv::ui {
namespace {

using diff::LineKind;

// Makes n lines, the prefix followed by the index: "n0", "n1" and so on.
std::vector<buffer::Line> linesOf(int n, const std::string& prefix = "n") {
  std::vector<buffer::Line> out;
  for (int i = 0; i < n; ++i) out.emplace_back(prefix + std::to_string(i));
  return out;
}

// Text whose lines are their own numbers, with no newline at the end, so that n lines stay n
// lines.
std::string numbered(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "\n" : "") + std::to_string(i);
  return s;
}

// Lists the keys in map order, for tests where only the positions matter.
std::vector<int64_t> keys(const auto& m) {
  std::vector<int64_t> out;
  for (const auto& kv : m) out.push_back(kv.first);
  return out;
}

TEST(ShiftKeys, MovesMergesAndLeavesKeysAboveAlone) {
  struct Case {
    const char* name;
    int64_t s, r, a;
    std::map<int64_t, int64_t> want;
  };
  // Keys 1, 10..16 with value = key, summed on collision.
  const std::map<int64_t, int64_t> base{{1, 1}, {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}, {16, 16}};
  const std::vector<Case> cases{
      {"replace 10..14 by two lines", 10, 5, 2, {{1, 1}, {10, 10}, {11, 11 + 12 + 13 + 14}, {12, 15}, {13, 16}}},
      {"delete 10..14: line 15 lands on 10 after them", 10, 5, 0, {{1, 1}, {10, 10 + 11 + 12 + 13 + 14 + 15}, {11, 16}}},
      {"insert two at 12", 12, 0, 2, {{1, 1}, {10, 10}, {11, 11}, {14, 12}, {15, 13}, {16, 14}, {17, 15}, {18, 16}}},
      {"rewrite in place moves nothing", 10, 3, 3, base},
      {"change below every key", 20, 1, 0, base},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, since shiftKeys changes the map in place.
    auto m = base;
    shiftKeys(m, c.s, c.r, c.a, sumInts);
    EXPECT_EQ(m, c.want) << c.name;
  }
}

TEST(OverlaySplice, TypingOnALineMarksItAddedAndDropsOnlyItsSpans) {
  DiffOverlay o;
  o.Kinds = std::vector<LineKind>(8, LineKind::Context);
  o.Spans[5] = {ColSpan{0, 3, 7}};
  o.LineBg[5] = 9;
  o.NoteTexts[5] = {NoteText{"n", 0, 1, 0}};
  o.Deleted[6] = {diff::SideLine{3, "x", LineKind::Removed}};
  // One line replaced by one, as when typing: the line becomes Added and loses its spans, but
  // keeps background and note.
  o.splice(5, 1, 1);
  EXPECT_EQ(o.Kinds[5], LineKind::Added);
  EXPECT_EQ(o.Kinds[4], LineKind::Context);
  EXPECT_TRUE(o.Spans.empty());
  EXPECT_EQ(o.LineBg.count(5), 1u);
  EXPECT_EQ(o.NoteTexts.count(5), 1u);
  // The line count is the same, so the deleted block at 6 does not move.
  EXPECT_EQ(keys(o.Deleted), (std::vector<int64_t>{6}));
}

TEST(OverlaySplice, InsertedLinesMoveEveryKeyBelowAndCountAsAdded) {
  DiffOverlay o;
  o.Kinds = std::vector<LineKind>(6, LineKind::Context);
  o.Fillers = {{3, 1}, {4, 2}, {9, 1}};
  o.Gaps = {{4, 0}};
  o.Labels = {{4, "gap"}};
  o.Hidden = {{4, 5}};
  o.DeletedActive = {4, 1};
  o.splice(4, 0, 2);
  EXPECT_EQ(o.Fillers, (std::map<int64_t, int64_t>{{3, 1}, {6, 2}, {11, 1}}));
  EXPECT_EQ(keys(o.Gaps), (std::vector<int64_t>{6}));
  EXPECT_EQ(keys(o.Labels), (std::vector<int64_t>{6}));
  EXPECT_EQ(o.Hidden, (std::vector<diffHiddenRange>{{6, 7}}));
  // Only the first number is a line; the second is carried over unchanged.
  EXPECT_EQ(o.DeletedActive, (std::array<int64_t, 2>{6, 1}));
  ASSERT_EQ(o.Kinds.size(), 8u);
  EXPECT_EQ(o.Kinds[4], LineKind::Added);
  EXPECT_EQ(o.Kinds[5], LineKind::Added);
  EXPECT_EQ(o.Kinds[6], LineKind::Context);
}

TEST(OverlaySplice, DeletedLinesMergeInOrderAndTheLastLabelWins) {
  DiffOverlay o;
  auto side = [](const char* t) { return diff::SideLine{1, t, LineKind::Removed}; };
  o.Deleted = {{2, {side("a")}}, {4, {side("b")}}, {5, {side("c")}}, {7, {side("d")}}};
  o.Labels = {{3, "three"}, {5, "five"}};
  o.Gaps = {{2, 1}, {5, 2}};
  o.Fillers = {{2, 1}, {4, 2}, {5, 4}};
  o.LineBg = {{3, 1}, {6, 2}};
  o.NoteTexts[3] = {NoteText{"gone", 0, 0, 0}};
  o.splice(2, 3, 0);
  ASSERT_EQ(keys(o.Deleted), (std::vector<int64_t>{2, 4}));
  std::vector<std::string> texts;
  for (const auto& l : o.Deleted[2]) texts.push_back(l.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(o.Labels, (std::map<int64_t, std::string>{{2, "five"}}));
  EXPECT_EQ(o.Gaps, (std::map<int64_t, int64_t>{{2, 2}}));
  // The three counts add up: 1 + 2 + 4.
  EXPECT_EQ(o.Fillers, (std::map<int64_t, int64_t>{{2, 7}}));
  // Removed lines lose their backgrounds and notes; line 6 moves up to 3.
  EXPECT_EQ(o.LineBg, (std::map<int64_t, term::Style>{{3, 2}}));
  EXPECT_TRUE(o.NoteTexts.empty());
}

TEST(OverlaySplice, HiddenRangeEndsMoveIndependently) {
  DiffOverlay o;
  o.Hidden = {{5, 10}};
  EXPECT_EQ(o.visibleLines(12)->size(), 6u);
  o.splice(3, 5, 0);
  EXPECT_EQ(o.Hidden, (std::vector<diffHiddenRange>{{3, 5}}));
  // The visible-line cache is rebuilt for the new ranges.
  EXPECT_EQ(*o.visibleLines(7), (std::vector<int>{0, 1, 2, 6}));
}

TEST(OverlaySplice, PartsMoveWithTheirParent) {
  DiffOverlay o;
  auto part = std::make_shared<DiffOverlay>();
  part->LineBg = {{4, 3}};
  o.parts.push_back(part);
  // Only the parent is spliced, yet the part's key moves from 4 to 5.
  o.splice(0, 0, 1);
  EXPECT_EQ(keys(part->LineBg), (std::vector<int64_t>{5}));
}

// A pane over a buffer of n numbered lines in a 40 by 10 viewport. The buffer is a member so that
// tests can edit it without going through the pane.
struct OverlayPane {
  explicit OverlayPane(int n) {
    buf = std::make_shared<buffer::Buffer>();
    buf->SetText(numbered(n));
    auto vp = std::make_shared<view::Viewport>();
    vp->Width = 40;
    vp->Height = 10;
    pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), vp);
  }
  // Changes only the buffer, so the pane and its overlay stay behind until they are synced.
  void edit(int64_t s, int64_t r, int64_t a) {
    auto add = linesOf(static_cast<int>(a), "new");
    buf->Splice(s, r, add);
  }
  std::shared_ptr<buffer::Buffer> buf;
  std::shared_ptr<EditorPaneWidget> pane;
};

TEST(OverlaySync, PhantomRowsFollowEditsAndLayoutsMatchAFreshBuild) {
  // Run with and without word wrap, since the patched layout has to agree with a fresh one in
  // both.
  for (bool wrap : {false, true}) {
    OverlayPane f(20);
    f.pane->WordWrap = wrap;
    auto o = std::make_shared<DiffOverlay>();
    o->Deleted[6] = {diff::SideLine{6, "old six", LineKind::Removed}};
    o->Fillers[12] = 2;
    o->Labels[15] = "folded";
    f.pane->SetDiffOverlay(o);
    // Taken before the edits, to compare with the layout that is carried along.
    const int64_t total = f.pane->rowLayout(40).total();
    f.edit(2, 0, 3);  // three lines above everything
    f.edit(10, 2, 0);  // the deleted block's line (now 9) stays; old 7..8 go
    f.pane->advanceLayouts();
    EXPECT_TRUE(f.pane->syncDiffOverlay());
    // The filler at 12 goes to 15 with the insertion and back to 13 with the removal; the deleted
    // block goes from 6 to 9 and stays there.
    EXPECT_EQ(f.pane->phantoms, (PhantomMap{{9, 1}, {13, 2}})) << wrap;
    EXPECT_EQ(keys(o->Labels), (std::vector<int64_t>{16})) << wrap;
    auto& advanced = f.pane->rowLayout(40);
    // Three lines were added and two removed, and the phantom rows are as many as before.
    EXPECT_EQ(advanced.total(), total + 1) << wrap;
    const auto rows = advanced.appendRows({}, 0, 0, advanced.total());
    // A layout built from nothing agrees row for row.
    f.pane->SetDiffOverlay(o);
    auto& fresh = f.pane->rowLayout(40);
    EXPECT_EQ(fresh.appendRows({}, 0, 0, fresh.total()), rows) << wrap;
  }
}

TEST(OverlaySync, SixtyFiveUnseenChangesMakeAnAnnotationOverlayStale) {
  OverlayPane f(10);
  auto o = NewAnnotationOverlay();
  o->LineBg[3] = 5;
  o->Spans[4] = {ColSpan{0, 2, 6}};
  o->NoteTexts[2] = {NoteText{"note", 0, 1, 80}};
  auto part = NewAnnotationOverlay();
  part->LineBg[3] = 5;
  o->parts.push_back(part);
  f.pane->SetDiffOverlay(o);
  f.pane->rewrapNotes(40);
  ASSERT_EQ(f.pane->phantoms, (PhantomMap{{3, 1}}));
  for (int i = 0; i < 64; ++i) f.buf->SetLine(0, "x" + std::to_string(i));
  EXPECT_TRUE(f.pane->syncDiffOverlay());  // 64 behind: still covered
  EXPECT_EQ(o->LineBg.size(), 1u);
  for (int i = 0; i < 65; ++i) f.buf->SetLine(0, "y" + std::to_string(i));
  // One change more than the last time, and the overlay can no longer be brought up to date.
  EXPECT_FALSE(f.pane->syncDiffOverlay());
  EXPECT_TRUE(o->LineBg.empty());
  EXPECT_TRUE(o->Spans.empty());
  EXPECT_TRUE(o->NoteTexts.empty());
  EXPECT_TRUE(o->Notes.empty());
  EXPECT_TRUE(f.pane->phantoms.empty());
  EXPECT_TRUE(part->stale);
  // The part is emptied as well, because staleness is passed down to it.
  EXPECT_TRUE(part->LineBg.empty());
  // The version still moves to the buffer's, although the marks were dropped and not shifted.
  EXPECT_EQ(o->ver, f.buf->Version());
  f.buf->SetLine(0, "z");
  EXPECT_FALSE(f.pane->syncDiffOverlay());  // sticky
}

TEST(OverlaySync, AVersionThatWentBackMakesTheOverlayStale) {
  OverlayPane f(5);
  auto o = std::make_shared<DiffOverlay>();
  o->LineBg[1] = 2;
  f.pane->SetDiffOverlay(o);
  // Puts the overlay ahead of its buffer, a state that no replay of changes can reach.
  o->ver = f.buf->Version() + 3;
  EXPECT_FALSE(f.pane->syncDiffOverlay());
  EXPECT_EQ(o->LineBg.size(), 1u);  // a diff overlay keeps drawing what it holds
}

TEST(OverlaySync, CatchUpOnlyForItsOwnDocument) {
  auto a = std::make_shared<buffer::Buffer>();
  a->SetText("0\n1\n2");
  buffer::Buffer other;
  auto o = NewAnnotationOverlay();
  // No pane is involved here, so the document id and version are set by hand.
  o->buf = a->Id();
  o->ver = a->Version();
  o->LineBg[1] = 4;
  // The id differs, so the overlay is not touched.
  EXPECT_FALSE(o->catchUp(other));
  a->InsertLine(0, "top");
  EXPECT_TRUE(o->catchUp(*a));
  // The line inserted at the top moves the mark from 1 to 2.
  EXPECT_EQ(keys(o->LineBg), (std::vector<int64_t>{2}));
  o->stale = true;
  // A stale overlay is refused even though it is at the right document and version.
  EXPECT_FALSE(o->catchUp(*a));
}

TEST(OverlayFillers, AddingAndRemovingLeavesNoEntryAndPatchesLayouts) {
  OverlayPane f(20);
  auto o = std::make_shared<DiffOverlay>();
  o->Fillers[3] = 1;
  f.pane->SetDiffOverlay(o);
  // The address is kept to show below that the layout was patched and not replaced.
  auto* layout = &f.pane->rowLayout(40);
  const int64_t total = layout->total();
  f.pane->addFillers(7, 2);
  EXPECT_EQ(o->Fillers, (std::map<int64_t, int64_t>{{3, 1}, {7, 2}}));
  // The same layout, patched in place.
  EXPECT_EQ(&f.pane->rowLayout(40), layout);
  EXPECT_EQ(layout->total(), total + 2);
  EXPECT_EQ(layout->startRow(8), 8 + 1 + 2);
  // The count at 7 drops to zero, and the entry has to go with it.
  f.pane->addFillers(7, -2);
  EXPECT_EQ(o->Fillers, (std::map<int64_t, int64_t>{{3, 1}}));
  EXPECT_EQ(f.pane->phantoms, (PhantomMap{{3, 1}}));
  EXPECT_EQ(layout->total(), total);
  // Key 20 is the line count, so the row comes below the last line.
  f.pane->addFillers(20, 1);  // after the last line
  EXPECT_EQ(f.pane->rowLayout(40).total(), total + 1);
}

TEST(OverlayFillers, WithoutPhantomsBeforeEveryLayoutIsDropped) {
  OverlayPane f(10);
  auto o = std::make_shared<DiffOverlay>();
  f.pane->SetDiffOverlay(o);
  f.pane->WordWrap = true;  // a layout with a row table
  auto& before = f.pane->rowLayout(40);
  ASSERT_EQ(before.total(), 10);
  // The overlay had no phantom rows until now, and the cached layout must not be used for the new
  // state.
  f.pane->addFillers(4, 1);
  EXPECT_EQ(f.pane->rowLayout(40).total(), 11);
  EXPECT_EQ(f.pane->rowLayout(40).startRow(4), 4);
  EXPECT_EQ(f.pane->rowLayout(40).startRow(5), 6);
}

}  // namespace
}  // namespace zuv::ui
