// The diff view of one file: old and new side by side in two read-only editor panes, or
// unified in one, over two-sided diff rows that come from the hunks (compact, with
// expandable gaps) or from a full line diff once the complete contents are loaded.
// Scroll positions survive every rebuild through anchors naming a line of one file.
// UI loop only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer/line.h"
#include "core/diff/diff.h"
#include "core/diff/unified.h"
#include "base/error.h"
#include "core/buffer/buffer.h"
#include "ui/diffview/rows.h"
#include "ui/diffview/surfaces.h"
#include "ui/pane/diff_overlay.h"
#include "ui/pane/editor_pane.h"
#include "ui/surface/base.h"

namespace zuv::ui {

// The line numbers of one diff row in the split panes; −1 for an empty side.
struct splitPair {
  int64_t l = -1;
  int64_t r = -1;
  friend bool operator==(const splitPair&, const splitPair&) = default;
};

// What a split pane's alignment was computed for: identities, never addresses.
struct paneAlignKey {
  uint64_t buf = 0;    // buffer Id
  uint64_t lines = 0;  // line-list generation
  int64_t n = 0;
  uint64_t version = 0;
  bool wrap = false;
  int64_t width = 0;  // the text width when wrapping, else 0
  int64_t tabW = 4;
  friend bool operator==(const paneAlignKey&, const paneAlignKey&) = default;
};
struct splitAlignKey {
  uint64_t pairs = 0;  // generation of the pair list
  int64_t nPairs = 0;
  uint64_t left = 0;  // overlay ids
  uint64_t right = 0;
  paneAlignKey lPane;
  paneAlignKey rPane;
  friend bool operator==(const splitAlignKey&, const splitAlignKey&) = default;
};

// The filler rows one diff row added to each side and the line they were keyed to.
struct alignContrib {
  int64_t lKey = 0;
  int64_t lAmt = 0;
  int64_t rKey = 0;
  int64_t rAmt = 0;
  friend bool operator==(const alignContrib&, const alignContrib&) = default;
};

// A scroll position by a line number of one file.
struct diffEditorAnchor {
  int64_t row = 0;
  bool right = false;
  int64_t line = 0;
  bool atTop = false;
};

// Which pane of a view holds a search match.
enum class diffPaneID : int8_t { None = -1, Unified = 0, Left = 1, Right = 2 };

// Where a read-only view shows one match of the display order.
struct diffSearchRef {
  bool right = false;
  diffPaneID pane = diffPaneID::None;
  int64_t idx = -1;  // in that pane's match list
};

// A live search hit in full-row coordinates and where it is shown: in the base or the
// document pane's list, or as a phantom line's match above an anchor line.
struct liveSearchHit {
  FindMatch match;
  bool right = false;
};
enum class livePaneID : int8_t { None = 0, Base = 1, Doc = 2 };
struct liveSearchRef {
  livePaneID pane = livePaneID::None;
  int64_t paneIdx = -1;
  int64_t anchor = -1;
  int64_t deleted = -1;
};

// Keeps a deleted hunk (no lines of its own in the document) as the cursor's hunk
// until the cursor or the document moves.
struct liveHunkAnchor {
  int64_t row = -1;  // −1: none
  int64_t line = 0;
  int64_t col = 0;
  uint64_t version = 0;
};

// A half-open range of document lines, or an inclusive range of base line numbers.
struct lineRange {
  int64_t first = 0;
  int64_t last = 0;
  friend bool operator==(const lineRange&, const lineRange&) = default;
};

class DiffEditorWidget;
// Asks the owner for the complete old and new contents; the owner answers on the UI
// loop with SetOldLines, SetNewLines and FinishLoading, or FailLoading. The view may be
// gone by then.
using DiffFetcher = std::function<void(std::weak_ptr<DiffEditorWidget>)>;

class DiffEditorWidget : public BaseWidget,
                         public std::enable_shared_from_this<DiffEditorWidget>,
                         public widgets::FocusableWidget,
                         public widgets::PointerCaptureOwner,
                         public widgets::PointerShaper,
                         public widgets::CursorPositioner,
                         public ContentCloser,
                         public DiffModeSurface,
                         public DiffContextSurface,
                         public indentGuideSurface,
                         public diffSignsSurface,
                         public chevronSurface,
                         public scrollMarkSurface {
 public:
  using LinesPtr = std::shared_ptr<const buffer::LineList>;

  std::string FilePath;
  std::vector<diff::DiffLine> Lines;
  diff::FileDiff fileDiff;
  LinesPtr oldLines;  // absent: only the hunks are known
  LinesPtr newLines;
  std::map<int64_t, int64_t> gapByLine;
  bool extended = false;
  DiffContextMode contextMode = DiffContextMode::Compact;
  bool contextExplicit = false;
  bool contextLoaded = false;
  std::set<int64_t> expandedGaps;
  int64_t pendingGap = -1;
  DiffMode mode = DiffMode::Split;
  bool modeExplicit = false;
  DiffWrapMode wrapMode = DiffWrapMode::Off;
  bool wrapExplicit = false;

  // View options pushed to every overlay.
  bool highContrast = false;
  bool signs = false;
  bool signsColor = true;
  bool gutterHighlight = true;
  bool colorNumbers = false;
  char32_t gapChevron = 0;
  bool emphasizeGaps = false;
  bool scrollMarks = false;
  bool legacyGlyphs = false;
  int64_t hoveredGap = -1;
  std::shared_ptr<int64_t> focusedGap;
  int64_t minGutter = 0;

  DiffFetcher OnFetchExtended;
  bool Loading = false;
  bool extendedFetching = false;
  diffEditorAnchor loadingAnchor;
  bool syntax = true;
  bool noGrammar = false;
  bool focused = false;
  bool closed = false;
  // Makes the panes' and sides' highlighters; CurrentDiffSideFactory() at creation.
  DiffSideFactory SideFactory;
  DiffSideWaits SideWaits;  // CurrentDiffSideWaits() at creation

  std::shared_ptr<EditorPaneWidget> unified, left, right;
  std::vector<diffUnifiedLine> unifiedRows;
  std::vector<std::array<int64_t, 2>> unifiedAt;  // [left, right] per diff row
  std::vector<int64_t> leftRows, rightRows;
  std::shared_ptr<DiffOverlay> leftBase, rightBase;
  bool focusLeft = false;
  std::shared_ptr<EditorPaneWidget> captured;
  bool pressed = false;
  std::vector<splitPair> pairs;
  uint64_t pairsGen = 0;
  splitAlignKey alignKey;
  bool alignValid = false;
  std::vector<alignContrib> alignContribs;
  alignContrib alignLead;  // fillers facing lines above every row's line
  uint64_t alignVer = 0;
  std::array<int64_t, 4> wrapKey{-1, -1, -1, -1};
  std::shared_ptr<diffSyntax> docSyntax;
  uint64_t oldSyntaxGen = 0, newSyntaxGen = 0;  // line lists the side records hold
  int64_t panesGen = 0;
  int64_t unifiedGen = -1;
  int64_t splitGen = -1;
  int64_t splitBuilds = 0;  // times the split panes were built (for tests)
  int64_t unifiedBuilds = 0;

  // Search (search.cpp): matches per side in diff-row coordinates.
  std::vector<FindMatch> SearchMatchesLeft, SearchMatchesRight;
  std::vector<diffSearchRef> searchRefs;
  bool searchActiveRight = false;
  // Live mode: asks the owner to search again after a layout switch.
  std::function<void()> OnRecompute;

  // Live mode (live.cpp, live_follow.cpp, live_search.cpp): the document's own pane
  // shows the present text around the base's removed lines.
  bool editable = false;
  std::shared_ptr<EditorPaneWidget> live;  // the bound document pane
  std::vector<diff::DiffLine> full;        // every row of the whole file, as handed over
  std::vector<lineRange> revealed;         // base numbers, inclusive
  std::vector<int64_t> liveRows;           // per row of Lines: document line, −1 none
  std::map<int64_t, int64_t> liveGapLen;   // gap row → rows hidden
  std::vector<lineRange> liveSpans;        // per gap number: base numbers hidden
  int64_t liveN = 0;
  int64_t liveCursor = -1;
  std::shared_ptr<DiffOverlay> liveUnified;
  std::vector<liveSearchHit> liveHits;
  std::vector<liveSearchRef> liveRefs;
  int64_t liveActive = -1;
  bool liveMarked = false;             // the last live search put marks on the panes
  std::vector<lineRange> liveTouched;  // document lines, half-open
  uint64_t liveBuf = 0;                // the followed document's Id; 0 none
  uint64_t liveVer = 0;
  std::vector<buffer::Line> liveSnap;
  std::vector<buffer::Change> fullChanges;
  std::vector<int64_t> liveExpand;
  liveHunkAnchor liveHunk;

  // Construction state; use NewDiffEditorWidget.
  DiffEditorWidget();

  void SetFilePath(const std::string& path);
  void SetSyntaxHighlight(bool on);
  void SetOldLines(LinesPtr lines) { oldLines = std::move(lines); }
  void SetNewLines(LinesPtr lines) { newLines = std::move(lines); }
  void SetExtendedFetcher(DiffFetcher f);
  void SetExtended(bool full) { SetContextMode(full ? DiffContextMode::Full : DiffContextMode::Compact); }

  // Modes.
  DiffMode Mode() override { return mode; }
  DiffWrapMode WrapMode() override { return wrapMode; }
  DiffContextMode ContextMode() override { return contextMode; }
  void SetMode(DiffMode m) override;
  void ApplyDefaultMode(DiffMode m) override;
  void SetWrapMode(DiffWrapMode w) override;
  void ApplyDefaultWrapMode(DiffWrapMode w) override;
  void SetContextMode(DiffContextMode c) override;
  void ApplyDefaultContextMode(DiffContextMode c) override;
  bool IsUnified() const { return mode == DiffMode::Unified; }
  bool IsWrapped() const { return wrapMode == DiffWrapMode::On; }

  // Options.
  void SetDiffHighContrast(bool on) override;
  void SetDiffSigns(bool on) override;
  void SetDiffSignsColor(bool on) override;
  void SetDiffGutterHighlight(bool on) override;
  void SetDiffColorGutterNumbers(bool on) override;
  void SetDiffCollapsedEmphasis(bool on) override;
  void SetChevrons(char32_t collapsed, char32_t expanded) override;
  void SetDiffScrollMarks(bool marks, bool legacy) override;
  void SetIndentGuides(bool on) override;
  void setGutterStyle(const std::string& style) override;

  // Widget contract.
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override { focused = f; }
  void Close() override;
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  widgets::CursorPos CursorPosition() override;
  bool OwnsPointerCapture() override;

  // Selection.
  std::string SelectedText();
  std::string CopySelection();
  void ClearSelection();
  bool hasSelection() { return selectionPane() != nullptr; }
  EditorPaneWidget* selectionPane();

  // Full contents (compact.cpp of the view: loading.cpp).
  void FinishLoading();
  void FailLoading();
  void expandContextGap(int64_t gap);
  bool startExtendedFetch(int64_t gap);
  void applyExtended(bool wantFull);

  std::vector<std::string> CombinedLines() const;
  std::vector<DiffHunk> Hunks() const { return diffHunksInRows(editable ? full : Lines, FilePath, 0); }
  int64_t maxLineNumber() const;
  bool setHoveredGap(int64_t gap);
  void cancelPointer();

  // Rows and panes (diff_editor.cpp).
  void rebuild();
  void ensurePanes();
  void buildUnifiedPane();
  void buildSplitPanes();
  void resetPane(EditorPaneWidget& pane, buffer::LineList lines, std::shared_ptr<DiffOverlay> overlay);
  void attachHighlighters();
  void syncDocSyntax();
  void ensureHighlighters(const std::vector<EditorPaneWidget*>& drawn);
  void applyOverlayOptions();
  std::vector<EditorPaneWidget*> panes() const;
  std::vector<EditorPaneWidget*> viewPanes() const;
  EditorPaneWidget* lead() const;
  EditorPaneWidget* follower() const;
  EditorPaneWidget* paneAt(int64_t x, int64_t y) const;
  const std::vector<int64_t>& paneRows(const EditorPaneWidget* pane) const;
  int64_t diffRowForBufLine(const EditorPaneWidget* pane, int64_t line) const;
  int64_t unifiedIndex(int64_t row, bool right) const;

  // Alignment, scrolling and anchors (align.cpp).
  void alignSplit();
  splitAlignKey currentAlignKey() const;
  int64_t bufLineForDiffRow(const EditorPaneWidget* pane, int64_t row) const;
  std::pair<int64_t, bool> topDiffRow();
  diffEditorAnchor anchorFor(int64_t row, bool right);
  void restoreAnchor(const diffEditorAnchor& a);
  // side: 0 the pane's own line, 1 the left side, 2 the right side.
  void scrollToDiffRow(int64_t row, int side, bool top);
  void applyMode(DiffMode m);
  void applyWrapMode(DiffWrapMode w);

  // Search and hunks (search.cpp).
  std::vector<std::string> LeftLines() const;
  std::vector<std::string> RightLines() const;
  void ApplySearchHighlight(const std::string& query, bool caseSensitive, bool regex);
  std::vector<FindMatch> SetSearchMatches(std::vector<FindMatch> left, std::vector<FindMatch> right);
  void SetActiveMatch(int64_t i);
  void ScrollToLine(int64_t row);
  void ClearSearch();
  int64_t HunkAt(int64_t row) const;
  int64_t CursorRow();
  base::Error GoToHunk(int64_t n);
  EditorPaneWidget* paneOf(diffPaneID id) const;
  void applyStoredSearch();

  // Live mode (live.cpp): an editable diff around the document's own pane.
  using SnapshotPtr = std::shared_ptr<const buffer::LineList>;
  // New rows computed from the document at version with those lines (absent: the
  // document as it is now).
  void SetLiveDiff(LinesPtr base, std::vector<diff::DiffLine> rows, uint64_t version, SnapshotPtr snapshot);
  void bind(const std::shared_ptr<EditorPaneWidget>& pane);
  // The followed document when the bound pane shows it; none otherwise.
  buffer::Buffer* liveDoc() const;
  bool bound() const { return liveDoc() != nullptr; }
  void syncLive();
  EditorPaneWidget* keyPane();
  widgets::EventResult handleLiveKey(const tui::KeyEvent& k);
  // The selected base text while the base side leads in the split layout (that
  // selection is then cleared).
  std::pair<std::string, bool> HeadSelection();
  void revealCursorGap();
  void rebuildLive();
  void buildLiveOverlays();
  void placeInitialCursor();
  std::pair<int64_t, bool> hiddenCursorGap() const;
  void revealSpan(int64_t gap);

  // Following the document's change ring (live_follow.cpp).
  std::pair<std::vector<buffer::Change>, bool> takeChanges();
  void recordChange(const buffer::Change& c);
  bool trackLiveEdits();
  void shiftLive(const buffer::Change& c, std::vector<int64_t>& touched);
  void realignLive(std::vector<int64_t> touched);
  void shiftStaleDiff(int64_t delta);
  // A line of the rows' snapshot carried through the recorded changes to the present.
  int64_t shiftFullLine(int64_t line) const;

  // Search and hunks in live mode (live_search.cpp).
  std::vector<FindMatch> setLiveSearch(std::vector<FindMatch> leftM, std::vector<FindMatch> rightM);
  void applyLiveSearch();
  void setLiveActive(int64_t i);
  void scrollToLiveHit(int64_t row);
  void clearLiveSearch();
  int64_t liveCursorRow();
  void goToLiveRow(const DiffHunk& hunk);

  // Drawing and input (view_render.cpp).
  std::pair<int64_t, bool> gapAt(EditorPaneWidget* pane, int64_t y);
  widgets::EventResult handleMouse(const tui::MouseEvent& ev);
  // "pointer" on a collapsed gap, else the pane under the point decides; no opinion
  // while contents are still on their way.
  std::string PointerShapeAt(int64_t x, int64_t y) override;

  std::shared_ptr<EditorPaneWidget> newDiffPane() const;

 private:
  bool indentGuides_ = false;
  std::string gutterStyle_;
};

// The factory new views take for their highlighters (the highlighting adapter's
// NewDiffSide); none: views are not highlighted.
void SetDiffSideFactory(DiffSideFactory f);
DiffSideFactory CurrentDiffSideFactory();
// When new views defer a side's highlighter (the adapter's GrammarWarming); none: never.
void SetDiffSideWaits(DiffSideWaits w);
DiffSideWaits CurrentDiffSideWaits();

// A live view over base lines and the full rows of the whole file, not yet bound.
std::shared_ptr<DiffEditorWidget> NewEditableDiffWidget(const std::string& path, DiffEditorWidget::LinesPtr base,
                                                        std::vector<diff::DiffLine> full);

// The live compaction: kept rows, gap numbers, each row's document line, gap lengths
// and the base numbers each gap hides.
struct liveCompact {
  std::vector<diff::DiffLine> rows;
  std::map<int64_t, int64_t> gaps;
  std::vector<int64_t> rowLines;
  std::map<int64_t, int64_t> gapLen;
  std::vector<lineRange> spans;
};
liveCompact compactLiveDiff(const std::vector<diff::DiffLine>& full, bool compact, const std::vector<lineRange>& revealed);
// The snapshot brought to the document through changes that all happened since it.
void spliceSnapshot(std::vector<buffer::Line>& snap, const buffer::LineList& doc,
                    const std::vector<buffer::Change>& changes);
// Escape, arrows, Page Up/Down, Home and End.
bool isNavigationKey(const tui::KeyEvent& k);
// Drops a pane's search marks and its active match.
void clearPaneSearch(EditorPaneWidget* p);

std::shared_ptr<DiffEditorWidget> NewDiffEditorWidget(const std::string& path, diff::FileDiff fd,
                                                      DiffEditorWidget::LinesPtr oldLines,
                                                      DiffEditorWidget::LinesPtr newLines, bool fullFile);

// Split alignment: the filler rows of each side and each diff row's share of them.
struct splitFillers {
  std::map<int64_t, int64_t> left;
  std::map<int64_t, int64_t> right;
  std::vector<alignContrib> contribs;
  alignContrib lead;  // the lines above the first row's line on either side
};
splitFillers alignSplitFillers(const std::vector<splitPair>& pairs, EditorPaneWidget& left, EditorPaneWidget& right);
// Rows a pane line takes for alignment: its wrapped rows, 1 for a labelled line.
int64_t alignSegs(EditorPaneWidget& pane, ui::rowLayout& layout, int64_t line);
// Rows of the lines after line up to next (excluded) that no diff row owns; 0 for an
// absent side.
int64_t unownedSegs(EditorPaneWidget& pane, ui::rowLayout& layout, int64_t line, int64_t next);
// The fillers facing the lines above the first line rows own on each side (a live
// document's lines typed at its top); first: each side's first owned line.
alignContrib leadFillers(EditorPaneWidget& left, ui::rowLayout& ll, int64_t firstL, EditorPaneWidget& right,
                         ui::rowLayout& rl, int64_t firstR);
// Puts the follower at the lead's top visual row and horizontal column.
void syncFollower(EditorPaneWidget& lead, EditorPaneWidget& follower);

}  // namespace zuv::ui
