#include <gtest/gtest.h>

#include <map>
#include <random>

#include "ui/diffview/compact.h"
#include "ui/diffview/diff_editor.h"
#include "ui/diffview/testing_live_test.h"

namespace zuv::ui {
namespace {

using K = diff::LineKind;
using testing::Live;
using testing::changedAt10;
using testing::joined;
using testing::numbered;

// Every document line shown by an unchanged row, and not edited since, holds that
// row's text. Rows of lines deleted since the rows were made collapse onto the next
// line: the last row of a line is the one shown.
::testing::AssertionResult rowsLineUp(Live& l) {
  std::map<int64_t, size_t> shown;
  int64_t last = -1;
  for (size_t i = 0; i < l.v->Lines.size(); ++i) {
    const int64_t line = l.v->liveRows[i];
    if (line < 0) continue;
    if (line < last) return ::testing::AssertionFailure() << "row " << i << " goes back to line " << line;
    last = line;
    if (l.v->Lines[i].Right.Kind != K::Empty) shown[line] = i;
  }
  auto touched = [&](int64_t line) {
    for (const auto& t : l.v->liveTouched)
      if (t.first <= line && line < t.last) return true;
    return false;
  };
  for (const auto& [line, i] : shown) {
    const diff::DiffLine& row = l.v->Lines[i];
    if (touched(line)) continue;  // edited: shown as added over the old row
    if (line >= l.Buf().LineCount() || diffRowIsGap(row) || row.Right.Kind != K::Context) continue;
    if (l.Buf().Lines()[static_cast<size_t>(line)].view() != row.Right.Text)
      return ::testing::AssertionFailure() << "line " << line << " is \"" << l.Buf().Lines()[static_cast<size_t>(line)].view()
                                           << "\", row " << i << " says \"" << row.Right.Text << "\"";
  }
  return ::testing::AssertionSuccess();
}

TEST(LiveDiff, CompactionKeepsThreeRowsAroundChanges) {
  Live l(numbered(40), changedAt10(), 9);
  // Gap rows label the first hidden line; their other lines are hidden.
  EXPECT_EQ(l.GapLines(), (std::vector<int64_t>{0, 13}));
  EXPECT_EQ(l.Overlay().Hidden, (std::vector<diffHiddenRange>{{1, 5}, {14, 39}}));
  EXPECT_EQ(l.Overlay().kind(9), K::Added);
  ASSERT_EQ(l.Overlay().Deleted.count(9), 1u);
  EXPECT_EQ(l.Overlay().Deleted.at(9)[0].Text, "line 10");
  EXPECT_EQ(l.v->liveSpans, (std::vector<lineRange>{{1, 6}, {14, 40}}));
}

TEST(LiveDiff, TypingMarksTheLineAndInsertingMovesLaterRows) {
  Live l(numbered(40), changedAt10(), 7);
  const auto rows = l.v->liveRows;
  EXPECT_EQ(l.Key(tui::KeyRune, "x"), widgets::EventHandled);
  l.Sync();
  EXPECT_EQ(l.v->liveRows, rows);
  EXPECT_EQ(l.Overlay().kind(7), K::Added);
  EXPECT_EQ(l.v->liveTouched, (std::vector<lineRange>{{7, 8}}));

  l.Key(tui::KeyEnter);
  l.Sync();
  ASSERT_EQ(l.v->liveRows.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(l.v->liveRows[i], rows[i] <= 7 ? rows[i] : rows[i] + 1) << i;
  }
  EXPECT_EQ(l.Overlay().kind(8), K::Added);
  EXPECT_EQ(l.Overlay().kind(10), K::Added);  // the changed line moved down with its mark
  EXPECT_EQ(l.GapLines(), (std::vector<int64_t>{0, 14}));
}

TEST(LiveDiff, EditsOpenTheGapsTheyTouch) {
  struct Case {
    const char* name;
    int64_t start, removed, added;
    bool opens;
  };
  // The lower gap labels line 13 and hides 14–39.
  for (const Case c : {Case{"insert at the label line", 13, 0, 1, false},
                       Case{"insert inside", 20, 0, 1, true},
                       Case{"delete inside", 20, 2, 0, true},
                       Case{"delete across the edge", 11, 3, 0, true},
                       Case{"insert after the gap", 40, 0, 1, false}}) {
    Live l(numbered(40), changedAt10(), 9);
    std::vector<buffer::Line> added(static_cast<size_t>(c.added), buffer::Line("new"));
    l.Buf().Splice(c.start, c.removed, added);
    l.Sync();
    EXPECT_EQ(l.v->revealed.empty(), !c.opens) << c.name;
    EXPECT_EQ(l.GapLines().size(), c.opens ? 1u : 2u) << c.name;
    // Whatever happened, the rows still line up with the document.
    EXPECT_TRUE(rowsLineUp(l)) << c.name;
  }
}

TEST(LiveDiff, DeletedAddedBlockAnchorsItsRemovedLinesBelow) {
  for (const bool atEnd : {false, true}) {
    std::vector<std::string> base{"a", "b", "c", "d"}, doc{"a", "X", "Y", "d"};
    if (atEnd) {
      base.pop_back();
      doc.pop_back();
    }
    Live l(base, doc);
    l.v->SetContextMode(DiffContextMode::Full);
    l.Buf().Splice(1, 2, {});
    l.Sync();
    const int64_t anchor = 1;  // the "d" line, or just past the last line
    for (const bool rebuilt : {false, true}) {
      if (rebuilt) l.v->buildLiveOverlays();
      ASSERT_EQ(l.Overlay().Deleted.count(anchor), 1u) << atEnd << rebuilt;
      const auto& del = l.Overlay().Deleted.at(anchor);
      ASSERT_EQ(del.size(), 2u);
      EXPECT_EQ(del[0].Text, "b");
      EXPECT_EQ(del[1].Text, "c");
      if (!atEnd) {
        EXPECT_EQ(l.Overlay().kind(1), K::Context) << rebuilt;
      }
    }
  }
}

TEST(LiveDiff, WholeReplacementAndLongBatchesCompareSnapshots) {
  {
    Live l(numbered(40), changedAt10(), 9);
    auto now = changedAt10();
    now[25] = "middle edit";
    l.Buf().SetText(joined(now));  // one change replacing every line
    l.Sync();
    EXPECT_EQ(l.v->liveTouched, (std::vector<lineRange>{{25, 26}}));
    EXPECT_EQ(l.Overlay().kind(25), K::Added);
    EXPECT_EQ(l.Overlay().kind(24), K::Context);
  }
  // 65 single-line insertions: the ring no longer covers them.
  Live batched(numbered(40), changedAt10(), 9);
  Live stepped(numbered(40), changedAt10(), 9);
  for (int i = 0; i < 65; ++i) {
    batched.Buf().InsertLine(30, "n" + std::to_string(i));
    stepped.Buf().InsertLine(30, "n" + std::to_string(i));
    stepped.Sync();
  }
  batched.Sync();
  EXPECT_EQ(batched.Buf().LineCount(), 105);
  EXPECT_EQ(batched.v->liveN, 105);
  EXPECT_EQ(batched.Overlay().Kinds, stepped.Overlay().Kinds);
  EXPECT_EQ(batched.v->liveTouched, (std::vector<lineRange>{{30, 95}}));
  EXPECT_EQ(batched.v->Lines, stepped.v->Lines);
  EXPECT_EQ(batched.v->liveRows, stepped.v->liveRows);
}

TEST(LiveDiff, OlderSnapshotCatchesUpAndStaleBindShiftsBelowTheCursor) {
  Live l(numbered(40), changedAt10(), 9);
  auto snap = std::make_shared<buffer::LineList>(l.Buf().Lines());
  const uint64_t ver = l.Buf().Version();
  auto rows = diff::FullDiffLines(*l.baseLines, l.Buf().Lines());
  l.Buf().InsertLine(2, "early");
  l.v->SetLiveDiff(l.baseLines, rows, ver, snap);
  // Line 10's change is now on document line 10.
  EXPECT_EQ(l.Overlay().kind(10), K::Added);
  EXPECT_EQ(l.Overlay().Deleted.count(10), 1u);
  EXPECT_EQ(l.Overlay().kind(2), K::Added);

  // An unbound view made from the old rows meets a longer document.
  testing::EditPane other(joined(changedAt10()));
  other->Buf->InsertLine(20, "x");
  other->Buf->InsertLine(20, "y");
  other.At(15, 0);
  auto v = NewEditableDiffWidget("f.txt", l.baseLines, diff::FullDiffLines(*l.baseLines, *snap));
  v->SetContextMode(DiffContextMode::Full);
  const auto before = v->liveRows;
  v->bind(other.pane);
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(v->liveRows[i], before[i] > 15 ? before[i] + 2 : before[i]) << i;
}

TEST(LiveDiff, CursorInsideHiddenLinesOpensItsGap) {
  Live l(numbered(40), changedAt10(), 9);
  l.pane.At(30, 0);  // as after an undo far below
  l.Sync();
  EXPECT_EQ(l.GapLines(), (std::vector<int64_t>{0}));
  EXPECT_FALSE(l.Overlay().hidden(30));
}

TEST(LiveDiff, KeysOnAGapRow) {
  {
    Live l(numbered(40), changedAt10(), 9);
    l.pane.At(13, 0);  // the label of the lower gap
    l.Sync();
    EXPECT_EQ(l.Key(tui::KeyDown), widgets::EventHandled);
    EXPECT_EQ(l.GapLines().size(), 2u);  // arrows pass over it
    l.pane.At(13, 0);
    l.Sync();
    EXPECT_EQ(l.Key(tui::KeyEnter), widgets::EventHandled);
    EXPECT_EQ(l.GapLines().size(), 1u);
    EXPECT_EQ(l.Buf().LineCount(), 40);  // nothing inserted
  }
  Live l(numbered(40), changedAt10(), 9);
  l.pane.At(13, 0);
  l.Sync();
  l.Key(tui::KeyRune, "q");
  EXPECT_EQ(l.GapLines().size(), 1u);
  EXPECT_EQ(l.Buf().Lines()[13].view(), "qline 14");
}

TEST(LiveDiff, BaseSideLeadsForKeysAndCopy) {
  Live l(numbered(40), changedAt10(), 9, DiffMode::Split);
  EXPECT_EQ(l.v->keyPane(), l.v->live.get());
  l.v->focusLeft = true;
  EXPECT_EQ(l.v->keyPane(), l.v->left.get());
  const auto before = l.Buf().Lines().Strings();
  l.Key(tui::KeyRune, "z");
  EXPECT_EQ(l.Buf().Lines().Strings(), before);  // the base pane is read-only
  l.v->left->Cursor->Line = 1;  // "line 7"; line 0 is a gap label
  l.v->left->Selection->Start(1, 0);
  l.v->left->Cursor->Col = 4;
  const auto [text, found] = l.v->HeadSelection();
  EXPECT_TRUE(found);
  EXPECT_FALSE(text.empty());
  EXPECT_FALSE(l.v->left->Selection->Active);
  l.v->focusLeft = false;
  EXPECT_FALSE(l.v->HeadSelection().second);
}

TEST(LiveDiff, WrappedEditRealignsOnlyItsRow) {
  Live l(numbered(40), changedAt10(), 9, DiffMode::Split);
  l.v->SetContextMode(DiffContextMode::Full);
  l.v->SetWrapMode(DiffWrapMode::On);
  l.Draw();
  ASSERT_TRUE(l.v->alignValid);
  ASSERT_TRUE(l.v->leftBase->Fillers.empty());
  // Line 6 now wraps onto two rows: the base pane gets one filler under its line 6.
  l.Buf().SetLine(5, std::string(70, 'w'));
  l.Sync();
  EXPECT_EQ(l.v->leftBase->Fillers, (std::map<int64_t, int64_t>{{6, 1}}));
  EXPECT_EQ(l.v->alignVer, l.Buf().Version());
  // A full alignment agrees.
  const auto rightFillers = l.v->rightBase->Fillers;
  l.v->alignValid = false;
  l.Draw();
  EXPECT_EQ(l.v->leftBase->Fillers, (std::map<int64_t, int64_t>{{6, 1}}));
  EXPECT_EQ(l.v->rightBase->Fillers, rightFillers);
}

TEST(LiveDiff, LinesTypedSinceTheRowsAreFacedByBaseFillers) {
  Live l(numbered(40), changedAt10(), 9, DiffMode::Split);
  l.v->SetContextMode(DiffContextMode::Full);
  l.Draw();
  auto total = [](EditorPaneWidget& p) { return p.rowLayout(std::max<int64_t>(p.Viewport->Width, 1)).total(); };
  ASSERT_EQ(total(*l.v->left), total(*l.v->right));
  l.pane.At(20, 0);
  l.Key(tui::KeyEnter);
  l.Key(tui::KeyRune, "n");
  l.Key(tui::KeyEnter);
  l.Draw();
  EXPECT_EQ(total(*l.v->left), total(*l.v->right));
  const auto fillers = l.v->leftBase->Fillers;
  // A full alignment agrees with the patched one.
  l.v->alignValid = false;
  l.Draw();
  EXPECT_EQ(l.v->leftBase->Fillers, fillers);
  EXPECT_EQ(total(*l.v->left), total(*l.v->right));
  // Deleting them again leaves no filler behind.
  l.Key(tui::KeyBackspace2);
  l.Key(tui::KeyBackspace2);
  l.Key(tui::KeyBackspace2);
  l.Draw();
  EXPECT_EQ(l.Buf().LineCount(), 40);
  EXPECT_EQ(total(*l.v->left), total(*l.v->right));
  // Lines opened above the first line.
  l.pane.At(0, 0);
  l.Key(tui::KeyEnter);
  l.Buf().InsertLine(0, "top");  // pushes every row down: the new line has no row above it
  l.Draw();
  EXPECT_EQ(total(*l.v->left), total(*l.v->right));
  const auto top = l.v->leftBase->Fillers;
  l.v->alignValid = false;
  l.Draw();
  EXPECT_EQ(l.v->leftBase->Fillers, top);
}

// Random edits with a fixed seed: after every synchronisation the rows line up with
// the document, touched lines are never hidden, and the line kinds equal those of a
// diff computed afresh (texts are unique, so the fresh diff is not ambiguous).
TEST(LiveDiff, PropertyRandomEditsKeepRowsInStep) {
  const unsigned seed = 20261214;
  std::mt19937 rng(seed);
  for (int round = 0; round < 40; ++round) {
    const bool compact = round % 2 == 0;
    Live l(numbered(60), changedAt10(), 9);
    l.Buf().InsertLine(0, "first");
    l.Buf().DeleteLine(45);
    l.v->SetLiveDiff(l.baseLines, diff::FullDiffLines(*l.baseLines, l.Buf().Lines()), 0, nullptr);
    if (!compact) l.v->SetContextMode(DiffContextMode::Full);
    int uniq = 0;
    for (int step = 0; step < 12; ++step) {
      const int64_t n = l.Buf().LineCount();
      const int kind = static_cast<int>(rng() % 4);
      const int64_t at = static_cast<int64_t>(rng() % static_cast<unsigned>(n));
      std::string trace = "seed " + std::to_string(seed) + " round " + std::to_string(round) + " step " +
                          std::to_string(step) + " kind " + std::to_string(kind) + " at " + std::to_string(at);
      if (kind == 0) {
        l.Buf().InsertLine(at, "ins " + std::to_string(uniq++));
      } else if (kind == 1 && n > 2) {
        l.Buf().Splice(at, std::min<int64_t>(1 + rng() % 3, n - at), {});
      } else if (kind == 2) {
        l.Buf().SetLine(at, "set " + std::to_string(uniq++));
      } else {
        std::vector<buffer::Line> two{buffer::Line("rep " + std::to_string(uniq++)),
                                      buffer::Line("rep " + std::to_string(uniq++))};
        l.Buf().Splice(at, 1, two);
      }
      l.Sync();
      ASSERT_EQ(l.v->liveN, l.Buf().LineCount()) << trace;
      ASSERT_TRUE(rowsLineUp(l)) << trace;
      for (const auto& t : l.v->liveTouched)
        for (int64_t k = t.first; k < t.last; ++k) ASSERT_FALSE(l.Overlay().hidden(k)) << trace;
      if (compact) continue;
      Live fresh(numbered(60), l.Buf().Lines().Strings(), 0);
      fresh.v->SetContextMode(DiffContextMode::Full);
      for (int64_t k = 0; k < l.Buf().LineCount(); ++k)
        ASSERT_EQ(l.Overlay().kind(k), fresh.Overlay().kind(k)) << trace << " line " << k;
    }
  }
}

// Lines hidden in a gap take no row on the document's side: both sides of a split
// show the same line on the same row, whether the gap leads or sits between hunks.
TEST(LiveDiff, SplitGapsHideTheirLinesOnBothSides) {
  auto endChanged = numbered(20);
  endChanged[19] = "line 20 changed";
  struct Case {
    const char* name;
    std::vector<std::string> doc;
    int cursor;
    std::string probe;
  };
  const Case cases[] = {
      {"leading gap, cursor inside it", endChanged, 0, "line 17"},
      {"gaps around a middle change", changedAt10(), 9, "line 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Live l(numbered(static_cast<int>(c.doc.size())), c.doc, c.cursor, DiffMode::Split);
    l.Draw();
    auto total = [](EditorPaneWidget& p) { return p.rowLayout(std::max<int64_t>(p.Viewport->Width, 1)).total(); };
    EXPECT_EQ(total(*l.v->left), total(*l.v->right));
    int found = -1;
    for (int y = 0; y < 30 && found < 0; ++y) {
      const std::string row = l.s.RowText(y);
      const size_t first = row.find(c.probe);
      if (first == std::string::npos) continue;
      found = y;
      EXPECT_NE(row.find(c.probe, first + 1), std::string::npos) << "row " << y << ": " << row;
    }
    EXPECT_GE(found, 0);
  }
}

}  // namespace
}  // namespace zuv::ui
