#include "ui/diffview/diff_editor.h"

#include <gtest/gtest.h>

#include "ui/diffview/compact.h"
#include "ui/diffview/testing_diff_test.h"

namespace zuv::ui {
namespace {

using testing::Numbered;
using testing::Sides;

using testing::View;

std::shared_ptr<DiffEditorWidget> Compact(const Sides& d, bool contents) {
  return NewDiffEditorWidget("f.txt", d.fd, contents ? d.oldLines : nullptr, contents ? d.newLines : nullptr, false);
}

std::shared_ptr<DiffEditorWidget> Full(const Sides& d) {
  return NewDiffEditorWidget("f.txt", d.fd, d.oldLines, d.newLines, true);
}

TEST(DiffEditor, ExplicitModesBeatDefaults) {
  const Sides d = testing::ThreeHunks();
  auto chosen = Compact(d, true);
  chosen->SetMode(DiffMode::Unified);
  chosen->ApplyDefaultMode(DiffMode::Split);
  EXPECT_EQ(chosen->Mode(), DiffMode::Unified);
  chosen->SetWrapMode(DiffWrapMode::On);
  chosen->ApplyDefaultWrapMode(DiffWrapMode::Off);
  EXPECT_EQ(chosen->WrapMode(), DiffWrapMode::On);

  auto fresh = Compact(d, true);
  fresh->ApplyDefaultMode(DiffMode::Unified);
  fresh->ApplyDefaultWrapMode(DiffWrapMode::On);
  EXPECT_EQ(fresh->Mode(), DiffMode::Unified);
  EXPECT_EQ(fresh->WrapMode(), DiffWrapMode::On);

  // A view made in full-file mode counts as chosen.
  auto full = Full(d);
  full->ApplyDefaultContextMode(DiffContextMode::Compact);
  EXPECT_EQ(full->ContextMode(), DiffContextMode::Full);
  EXPECT_TRUE(full->gapByLine.empty());
  EXPECT_EQ(full->Lines.size(), 40u);
}

TEST(DiffEditor, LayoutsAreBuiltOncePerRebuild) {
  View w(Compact(testing::ThreeHunks(), false));
  w.Draw();
  EXPECT_EQ(w.v->splitBuilds, 1);
  w.v->SetMode(DiffMode::Unified);
  w.Draw();
  w.v->SetMode(DiffMode::Split);
  w.Draw();
  w.Draw();
  EXPECT_EQ(w.v->splitBuilds, 1);
  EXPECT_EQ(w.v->unifiedBuilds, 1);
  // A rebuild makes the layout in view stale, the other is built when next shown.
  w.v->expandContextGap(0);  // no contents, no fetcher: nothing happens
  EXPECT_EQ(w.v->splitBuilds, 1);
  w.v->SetContextMode(DiffContextMode::Compact);
  w.Draw();
  EXPECT_EQ(w.v->splitBuilds, 2);
  EXPECT_EQ(w.v->unifiedBuilds, 1);
}

TEST(DiffEditor, NoHunksGivesOneEmptyLinePerPane) {
  auto v = NewDiffEditorWidget("f.txt", {}, nullptr, nullptr, false);
  View w(v);
  w.Draw();
  EXPECT_TRUE(v->Lines.empty());
  EXPECT_EQ(v->left->Buf->Lines().Strings(), std::vector<std::string>{""});
  EXPECT_EQ(v->right->Buf->Lines().Strings(), std::vector<std::string>{""});
  v->SetMode(DiffMode::Unified);
  w.Draw();
  EXPECT_EQ(v->unified->Buf->Lines().Strings(), std::vector<std::string>{""});
}

// Counts what the view asks of the highlighter factory.
struct FactoryLog {
  int calls = 0;
  std::vector<PaneHighlighter*> peers;
  std::vector<std::shared_ptr<PaneHighlighter>> made;
};

class CacheHighlighter : public PaneHighlighter {
 public:
  void SyncBuffer(const buffer::Buffer&) override {}
  void ClearCache() override { ++clears; }
  int clears = 0;
};

TEST(DiffEditor, PathWithoutGrammarAsksTheFactoryOnce) {
  auto log = std::make_shared<FactoryLog>();
  SetDiffSideFactory([log](const std::string&, PaneHighlighter*, PaneHighlighter*) {
    ++log->calls;
    return std::shared_ptr<PaneHighlighter>();
  });
  View w(Compact(testing::ThreeHunks(), true));
  SetDiffSideFactory(nullptr);
  for (int i = 0; i < 3; ++i) w.Draw();
  w.v->SetMode(DiffMode::Unified);
  w.Draw();
  EXPECT_EQ(log->calls, 1);
  EXPECT_TRUE(w.v->noGrammar);
  // Attaching again (a new path) tries once more.
  w.v->SetFilePath("g.txt");
  w.Draw();
  EXPECT_EQ(log->calls, 2);
}

TEST(DiffEditor, GrammarStillBeingMadeDrawsPlainThenAsksTheFactory) {
  auto log = std::make_shared<FactoryLog>();
  auto waits = std::make_shared<bool>(true);
  SetDiffSideFactory([log](const std::string&, PaneHighlighter*, PaneHighlighter*) {
    ++log->calls;
    auto h = std::make_shared<CacheHighlighter>();
    log->made.push_back(h);
    return h;
  });
  SetDiffSideWaits([waits](const std::string&) { return *waits; });
  View w(Compact(testing::ThreeHunks(), true));
  SetDiffSideFactory(nullptr);
  SetDiffSideWaits(nullptr);
  // The factory would wait for the grammar: the text is drawn without asking it, the
  // removed lines' sides included, and nothing is given up for good.
  for (int i = 0; i < 2; ++i) w.Draw();
  EXPECT_EQ(log->calls, 0);
  EXPECT_FALSE(w.v->noGrammar);
  EXPECT_FALSE(w.v->left->Buf->Lines().Strings().empty());
  *waits = false;
  w.Draw();
  EXPECT_GE(log->calls, 2);
  EXPECT_TRUE(w.v->left->Highlighter);
  EXPECT_TRUE(w.v->right->Highlighter);
}

TEST(DiffEditor, AllPanesShareTheFirstHighlighter) {
  auto log = std::make_shared<FactoryLog>();
  SetDiffSideFactory([log](const std::string&, PaneHighlighter* peer, PaneHighlighter*) {
    ++log->calls;
    log->peers.push_back(peer);
    auto h = std::make_shared<CacheHighlighter>();
    log->made.push_back(h);
    return h;
  });
  View w(Compact(testing::ThreeHunks(), true));
  SetDiffSideFactory(nullptr);
  w.Draw();
  w.v->SetMode(DiffMode::Unified);
  w.Draw();
  // Left first (no peer), then right, then the unified pane: every later one shares the
  // first's caches. The sides of the documents make their own on first use.
  std::vector<PaneHighlighter*> paneCalls;
  for (size_t i = 0; i < log->peers.size(); ++i) {
    const auto& h = log->made[i];
    if (h == w.v->left->Highlighter || h == w.v->right->Highlighter || h == w.v->unified->Highlighter)
      paneCalls.push_back(log->peers[i]);
  }
  ASSERT_EQ(paneCalls.size(), 3u);
  EXPECT_EQ(paneCalls[0], nullptr);
  EXPECT_EQ(paneCalls[1], w.v->left->Highlighter.get());
  EXPECT_EQ(paneCalls[2], w.v->left->Highlighter.get());
  // A rebuild gives the panes new lines: their caches are dropped.
  auto* left = dynamic_cast<CacheHighlighter*>(w.v->left->Highlighter.get());
  const int before = left->clears;
  w.v->expandContextGap(0);
  w.v->SetMode(DiffMode::Split);
  EXPECT_GT(left->clears, before);
}

TEST(DiffEditor, ExpandingBeforeTheContentsArriveRequestsThemOnce) {
  const Sides d = testing::ThreeHunks();
  View w(Compact(d, false));
  int fetches = 0;
  std::weak_ptr<DiffEditorWidget> asked;
  w.v->SetExtendedFetcher([&](std::weak_ptr<DiffEditorWidget> v) {
    ++fetches;
    asked = v;
  });
  w.Draw();
  // Gap 1 (between the second and third hunk) is diff row 16 and screen row 16.
  ASSERT_EQ(w.v->gapByLine.at(16), 1);
  EXPECT_EQ(w.Mouse(5, 16, tui::ButtonPrimary), widgets::EventHandled);
  EXPECT_EQ(fetches, 1);
  EXPECT_TRUE(w.v->Loading);
  EXPECT_EQ(w.v->pendingGap, 1);
  w.Mouse(5, 16, tui::ButtonNone);
  w.Mouse(5, 8, tui::ButtonPrimary);
  w.v->expandContextGap(0);
  EXPECT_EQ(fetches, 1);

  auto v = asked.lock();
  ASSERT_TRUE(v);
  v->SetOldLines(d.oldLines);
  v->SetNewLines(d.newLines);
  v->FinishLoading();
  EXPECT_EQ(w.v->expandedGaps, std::set<int64_t>{1});
  EXPECT_EQ(w.v->ContextMode(), DiffContextMode::Compact);
  EXPECT_FALSE(w.v->Loading);
  std::set<int64_t> left;
  for (const auto& [row, g] : w.v->gapByLine) left.insert(g);
  EXPECT_EQ(left, (std::set<int64_t>{0, 2, 3})) << "the trailing gap comes with the contents";
}

TEST(DiffEditor, FullFileLoadingAndFailure) {
  const Sides d = testing::ThreeHunks();
  View w(Compact(d, false));
  std::weak_ptr<DiffEditorWidget> asked;
  w.v->SetExtendedFetcher([&](std::weak_ptr<DiffEditorWidget> v) { asked = v; });
  w.v->SetContextMode(DiffContextMode::Full);
  ASSERT_TRUE(w.v->Loading);
  w.Draw();
  EXPECT_EQ(w.Row(0, 0, 12), U"Loading...  ");
  EXPECT_EQ(w.Row(1, 0, 5), U"     ");
  EXPECT_EQ(w.Key(tui::KeyDown), widgets::EventNotHandled);
  EXPECT_EQ(w.Mouse(3, 3, tui::ButtonPrimary), widgets::EventNotHandled);
  EXPECT_EQ(w.Mouse(3, 3, tui::WheelDown), widgets::EventNotHandled);
  EXPECT_FALSE(w.v->CursorPosition().Show);

  asked.lock()->FailLoading();
  EXPECT_EQ(w.v->ContextMode(), DiffContextMode::Compact);
  EXPECT_FALSE(w.v->extended);
  EXPECT_FALSE(w.v->contextLoaded);
  EXPECT_EQ(w.v->gapByLine.size(), 3u);

  // The next switch asks again; the answer shows every line.
  w.v->SetContextMode(DiffContextMode::Full);
  ASSERT_TRUE(w.v->Loading);
  w.v->SetOldLines(d.oldLines);
  w.v->SetNewLines(d.newLines);
  w.v->FinishLoading();
  EXPECT_TRUE(w.v->extended);
  EXPECT_EQ(w.v->Lines.size(), 40u);

  // A view closed while its contents load ignores the answer.
  View gone(Compact(d, false));
  gone.v->SetExtendedFetcher([](std::weak_ptr<DiffEditorWidget>) {});
  gone.v->SetContextMode(DiffContextMode::Full);
  gone.v->Close();
  gone.v->FinishLoading();
  EXPECT_TRUE(gone.v->Loading);
}

TEST(DiffEditor, AddedAndRemovedBlocksGetFillers) {
  auto a = Numbered(10);
  std::vector<buffer::Line> b(a->begin(), a->end() - 2);  // the last two lines removed
  b.insert(b.begin() + 5, {buffer::Line("x"), buffer::Line("y"), buffer::Line("z")});
  auto bl = std::make_shared<buffer::LineList>(b);
  View w(Full(testing::Diff(a, bl)));
  w.Draw();
  EXPECT_EQ(w.v->leftBase->Fillers, (std::map<int64_t, int64_t>{{5, 3}}));
  EXPECT_EQ(w.v->rightBase->Fillers, (std::map<int64_t, int64_t>{{11, 2}}));
  // Screen rows line up: "line 6" faces "line 6" three rows below the fillers' start.
  EXPECT_EQ(w.PaneRow(*w.v->left, 8), "line 6");
  EXPECT_EQ(w.PaneRow(*w.v->right, 8), "line 6");
  EXPECT_EQ(w.PaneRow(*w.v->left, 5), "");
  EXPECT_EQ(w.PaneRow(*w.v->right, 5), "x");
}

TEST(DiffEditor, AnAddedOrDeletedFileStartsOnTheFirstRow) {
  // The absent side's pane holds one placeholder line; it must not push the other
  // side down (which also cut the last line off an embedded diff).
  auto none = std::make_shared<buffer::LineList>();
  auto three = std::make_shared<buffer::LineList>(buffer::LineList{"one", "two", "three"});
  struct Case {
    std::string name;
    bool added;
  };
  for (const Case& k : {Case{"added", true}, Case{"deleted", false}}) {
    View w(Full(k.added ? testing::Diff(none, three) : testing::Diff(three, none)));
    w.Draw();
    EditorPaneWidget& shown = k.added ? *w.v->right : *w.v->left;
    DiffOverlay& absent = k.added ? *w.v->leftBase : *w.v->rightBase;
    EXPECT_TRUE((k.added ? w.v->rightBase : w.v->leftBase)->Fillers.empty()) << k.name;
    EXPECT_EQ(absent.Fillers, (std::map<int64_t, int64_t>{{0, 3}})) << k.name;
    EXPECT_EQ(w.PaneRow(shown, 0), "one") << k.name;
    EXPECT_EQ(w.PaneRow(shown, 2), "three") << k.name;
  }
}

TEST(DiffEditor, WrappedLinesAreFacedByFillers) {
  auto a = std::make_shared<buffer::LineList>(buffer::LineList{"first", std::string(40, 'w'), "same"});
  auto b = std::make_shared<buffer::LineList>(buffer::LineList{"first", "short", "same"});
  View w(Full(testing::Diff(a, b)), 41, 10);
  w.v->SetWrapMode(DiffWrapMode::On);
  w.Draw();
  // Each pane is 20 wide with a 4-cell gutter: the long line takes 3 rows at 16.
  ASSERT_EQ(w.v->left->Viewport->Width, 16) << w.v->right->Viewport->Width << " " << w.v->left->wrapCols;
  EXPECT_EQ(w.v->rightBase->Fillers, (std::map<int64_t, int64_t>{{2, 2}}));
  EXPECT_TRUE(w.v->leftBase->Fillers.empty());
  EXPECT_EQ(w.PaneRow(*w.v->left, 4), "same");
  EXPECT_EQ(w.PaneRow(*w.v->right, 4), "same");
}

TEST(DiffEditor, SplitPanesWrapAtTheNarrowerColumn) {
  // Line numbers up to 9 on the left and 10 on the right give gutters of 4 and 5.
  auto a = Numbered(9);
  auto b = Numbered(10);
  a->set(0, buffer::Line(std::string(45, 'a')));
  b->set(0, buffer::Line(std::string(45, 'b')));
  View w(Full(testing::Diff(a, b)), 89, 12);
  w.v->SetWrapMode(DiffWrapMode::On);
  w.Draw();
  EXPECT_EQ(w.v->left->GutterWidth() + 1, w.v->right->GutterWidth());
  EXPECT_EQ(w.v->left->Viewport->Width, 39);
  EXPECT_EQ(w.v->right->Viewport->Width, 39);
}

TEST(DiffEditor, FollowerScrollsWithTheLead) {
  auto a = Numbered(100), b = Numbered(100);
  std::vector<buffer::Line> bl(b->begin(), b->end());
  bl.insert(bl.begin() + 3, {buffer::Line("n1"), buffer::Line("n2")});
  View w(Full(testing::Diff(a, std::make_shared<buffer::LineList>(bl))));
  w.Draw();
  EditorPaneWidget& lead = *w.v->right;
  EditorPaneWidget& follower = *w.v->left;
  lead.scrollDown(5);
  lead.Viewport->LeftCol = 2;
  w.Draw();
  EXPECT_EQ(lead.topRow(), 5);
  EXPECT_EQ(follower.topRow(), 5);
  EXPECT_EQ(follower.Viewport->LeftCol, 2);
  // Row 5 of the right pane is "line 4" (after n1, n2); the left shows it there too.
  EXPECT_EQ(w.PaneRow(lead, 0), "ne 4");
  EXPECT_EQ(w.PaneRow(follower, 0), "ne 4");
}

TEST(DiffEditor, AViewAtTheTopStaysThereWhenTheGapAboveOpens) {
  View w(Compact(testing::ThreeHunks(), true));
  w.Draw();
  EXPECT_EQ(w.PaneRow(*w.v->right, 0), widgets::EncodeRunes(widgets::DecodeRunes(collapsedDistanceLabel(6))));
  w.v->expandContextGap(2);
  w.Draw();
  EXPECT_EQ(w.v->right->topRow(), 0);
  EXPECT_EQ(w.PaneRow(*w.v->right, 0), "line 1");

  // Scrolled into the file, the same line stays on top across a rebuild.
  w.v->right->scrollDown(9);  // "line 10" on top
  w.Draw();
  EXPECT_EQ(w.PaneRow(*w.v->right, 0), "line 10 changed");
  w.v->expandContextGap(0);
  w.Draw();
  EXPECT_EQ(w.PaneRow(*w.v->right, 0), "line 10 changed");
  // And across a layout switch: the unified view puts the removed line first.
  w.v->SetMode(DiffMode::Unified);
  w.Draw();
  EXPECT_EQ(w.PaneRow(*w.v->unified, 0), "line 10");
  EXPECT_EQ(w.PaneRow(*w.v->unified, 1), "line 10 changed");
}

TEST(DiffEditor, SplitWidths) {
  View narrow(Compact(testing::ThreeHunks(), false), 2, 5);
  narrow.Draw();
  EXPECT_EQ(narrow.v->right->GetRect(), (widgets::Rect{0, 0, 2, 5}));
  for (int64_t y = 0; y < 5; ++y) EXPECT_EQ(narrow.Row(y).find(U'\u2502'), std::u32string::npos);

  View wide(Compact(testing::ThreeHunks(), false), 81, 6);
  wide.Draw();
  EXPECT_EQ(wide.v->left->GetRect(), (widgets::Rect{0, 0, 40, 6}));
  EXPECT_EQ(wide.v->right->GetRect(), (widgets::Rect{41, 0, 40, 6}));
  for (int64_t y = 0; y < 6; ++y) {
    EXPECT_EQ(wide.s.CellAt(40, y)->Ch, U'\u2502');
    EXPECT_EQ(wide.s.CellAt(40, y)->Style, 11);
  }
}

TEST(DiffEditor, GapRowsExpandByPressOrEnter) {
  View w(Compact(testing::ThreeHunks(), true));
  w.Draw();
  // Row 8 is gap 0 in both panes; the press expands it, the release selects nothing.
  EXPECT_EQ(w.Mouse(50, 8, tui::ButtonPrimary), widgets::EventHandled);
  EXPECT_EQ(w.v->expandedGaps, std::set<int64_t>{0});
  w.Mouse(50, 8, tui::ButtonNone);
  EXPECT_FALSE(w.v->hasSelection());
  EXPECT_FALSE(w.v->OwnsPointerCapture());

  // Enter with the cursor on a gap line expands it; with Shift it goes to the pane.
  w.Draw();
  const int64_t gapLine = std::prev(w.v->gapByLine.end())->first;  // the trailing gap
  w.v->right->Cursor->Line = static_cast<int>(gapLine);
  w.Key(tui::KeyEnter, tui::ModShift);
  EXPECT_EQ(w.v->expandedGaps.count(3), 0u);
  EXPECT_EQ(w.Key(tui::KeyEnter), widgets::EventHandled);
  EXPECT_EQ(w.v->expandedGaps.count(3), 1u);
}

TEST(DiffEditor, HoveringAGapHighlightsIt) {
  View w(Compact(testing::ThreeHunks(), true));
  w.Draw();
  EXPECT_EQ(w.Mouse(50, 8, tui::ButtonNone), widgets::EventHandled);
  EXPECT_EQ(w.v->hoveredGap, 0);
  EXPECT_EQ(w.v->rightBase->HoveredGap, 0);
  w.Draw();
  EXPECT_EQ(w.s.CellAt(50, 8)->Style, kStyleGapHover);
  w.Mouse(50, 9, tui::ButtonNone);
  EXPECT_EQ(w.v->hoveredGap, -1);
  w.Draw();
  EXPECT_NE(w.s.CellAt(50, 8)->Style, kStyleGapHover);
}

TEST(DiffEditor, PressingTheLeftPaneMakesItLead) {
  View w(Compact(testing::ThreeHunks(), true));
  w.Draw();
  w.v->right->Selection->Start(1, 0);
  w.Mouse(10, 3, tui::ButtonPrimary);
  w.Mouse(10, 3, tui::ButtonNone);
  EXPECT_TRUE(w.v->focusLeft);
  EXPECT_EQ(w.v->lead(), w.v->left.get());
  EXPECT_FALSE(w.v->right->Selection->Active);
}

TEST(DiffEditor, CopyingAcrossAGapLeavesTheLabelOut) {
  View w(Compact(testing::ThreeHunks(), true));
  w.Draw();
  // Right pane lines 7 ("line 13"), 8 (gap 0), 9 ("line 17").
  EditorPaneWidget& p = *w.v->right;
  p.Selection->Start(7, 0);
  *p.Cursor = {9, 3};
  EXPECT_EQ(w.v->SelectedText(), "line 13\nlin");
  EXPECT_EQ(w.v->CopySelection(), "line 13\nlin");
  EXPECT_FALSE(p.Selection->Active);
  // An empty selection copies nothing and stays.
  p.Selection->Start(9, 3);
  EXPECT_EQ(w.v->CopySelection(), "");
  EXPECT_TRUE(p.Selection->Active);
}

}  // namespace
}  // namespace zuv::ui
