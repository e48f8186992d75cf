// Construction, the rebuild cycle, building panes from diff rows, highlighting per
// side and the view options.
#include "ui/diffview/diff_editor.h"

#include <algorithm>
#include <mutex>

#include "core/buffer/utf8.h"
#include "ui/diffview/compact.h"

namespace zuv::ui {
namespace {

// Guards both process-wide defaults below, the factory and the wait check.
std::mutex factoryMu;
// A function-local static is built on first use, so setting the default during start-up does not
// depend on the order in which globals are initialized.
DiffSideFactory& sideFactory() {
  static DiffSideFactory f;
  return f;
}
DiffSideWaits& sideWaits() {
  static DiffSideWaits w;
  return w;
}

// Counts decoded characters, not bytes, because the cursor column is clamped against this number
// in resetPane.
int64_t runeCount(std::string_view text) {
  int64_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) {
    int len = 1;
    buffer::DecodeAt(text, i, &len);
    i += static_cast<size_t>(len);
  }
  return n;
}

// Gives a side record a new line list; its highlighter forgets what it knew of the old.
void setSideLines(diffSideSyntax& side, uint64_t& gen, const DiffEditorWidget::LinesPtr& lines) {
  const uint64_t next = lines ? lines->Generation() : 0;
  // An equal generation means the same content, so the copy of the list and the highlighter's
  // cache both survive a rebuild that changed only the layout. A missing list counts as generation
  // 0.
  if (next == gen) return;
  gen = next;
  side.lines = lines ? *lines : buffer::LineList{};
  if (side.hl) side.hl->ClearCache();
}

// Leaves the side without a highlighter. Its lines are kept, and the caller refreshes them through
// syncDocSyntax.
void resetSide(diffSideSyntax& side, const std::string& path) {
  if (side.hl) side.hl->Close();
  side.hl.reset();
  side.path = path;
}

}  // namespace

void SetDiffSideFactory(DiffSideFactory f) {
  std::lock_guard lock(factoryMu);
  sideFactory() = std::move(f);
}

// Returns a copy taken under the lock, so the factory itself runs without holding the mutex.
DiffSideFactory CurrentDiffSideFactory() {
  std::lock_guard lock(factoryMu);
  return sideFactory();
}

void SetDiffSideWaits(DiffSideWaits w) {
  std::lock_guard lock(factoryMu);
  sideWaits() = std::move(w);
}

DiffSideWaits CurrentDiffSideWaits() {
  std::lock_guard lock(factoryMu);
  return sideWaits();
}

// The defaults are read once, at construction. Setting new ones later does not reach widgets that
// already exist.
DiffEditorWidget::DiffEditorWidget()
    : SideFactory(CurrentDiffSideFactory()), SideWaits(CurrentDiffSideWaits()), docSyntax(std::make_shared<diffSyntax>()) {}

std::shared_ptr<DiffEditorWidget> NewDiffEditorWidget(const std::string& path, diff::FileDiff fd,
                                                      DiffEditorWidget::LinesPtr oldLines,
                                                      DiffEditorWidget::LinesPtr newLines, bool fullFile) {
  auto w = std::make_shared<DiffEditorWidget>();
  w->FilePath = path;
  w->fileDiff = std::move(fd);
  // Has to be read before the lists are moved from below. One list is enough, since an added or
  // deleted file has just one side.
  w->contextLoaded = oldLines != nullptr || newLines != nullptr;
  w->oldLines = std::move(oldLines);
  w->newLines = std::move(newLines);
  if (fullFile) {
    w->contextMode = DiffContextMode::Full;
    // Marks the full view as a deliberate choice, so a later ApplyDefaultContextMode leaves it
    // alone.
    w->contextExplicit = true;
    w->extended = true;
  }
  w->attachHighlighters();
  w->rebuild();
  return w;
}

std::shared_ptr<EditorPaneWidget> DiffEditorWidget::newDiffPane() const {
  auto buf = std::make_shared<buffer::Buffer>();
  // The pane starts with one empty line, and resetPane puts in the real rows when the layout is
  // built. The current view options are copied here because a pane made later has missed the
  // setters' calls.
  buf->SetLines(buffer::LineList{""});
  auto p = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
  p->Undo = std::make_shared<undo::UndoStack>();
  p->Selection = std::make_shared<selection::Selection>();
  p->ReadOnly = true;
  p->LineNumbers = true;
  p->TabSize = 4;
  p->NoWrapMargin = true;
  p->IndentGuides = indentGuides_;
  p->GutterStyle = gutterStyle_;
  p->LegacyScrollbarGlyphs = legacyGlyphs;
  p->WordWrap = IsWrapped();
  return p;
}

void DiffEditorWidget::SetFilePath(const std::string& path) {
  // Attaching closes and drops the highlighters, so an unchanged path must not get that far.
  if (path == FilePath) return;
  FilePath = path;
  attachHighlighters();
}

void DiffEditorWidget::SetSyntaxHighlight(bool on) {
  if (on == syntax) return;
  syntax = on;
  attachHighlighters();
}

void DiffEditorWidget::SetExtendedFetcher(DiffFetcher f) {
  OnFetchExtended = std::move(f);
  // Full context may have been chosen before there was a way to load the contents. In that case
  // the request is repeated now that a fetcher is there.
  if (contextMode == DiffContextMode::Full && !contextLoaded) applyExtended(true);
}

// A direct choice sets the explicit flag, and from then on ApplyDefaultMode does nothing. Wrapping
// and context follow the same pattern.
void DiffEditorWidget::SetMode(DiffMode m) {
  modeExplicit = true;
  applyMode(m);
}

void DiffEditorWidget::ApplyDefaultMode(DiffMode m) {
  if (!modeExplicit) applyMode(m);
}

void DiffEditorWidget::SetWrapMode(DiffWrapMode w) {
  wrapExplicit = true;
  applyWrapMode(w);
}

void DiffEditorWidget::ApplyDefaultWrapMode(DiffWrapMode w) {
  if (!wrapExplicit) applyWrapMode(w);
}

void DiffEditorWidget::SetContextMode(DiffContextMode c) {
  contextExplicit = true;
  applyExtended(c == DiffContextMode::Full);
}

void DiffEditorWidget::ApplyDefaultContextMode(DiffContextMode c) {
  // The same mode again would only fold the gaps the user opened.
  if (!contextExplicit && c != contextMode) applyExtended(c == DiffContextMode::Full);
}

// Like the setters after it, this stores the option and pushes it to the existing overlays. The
// rows do not depend on it, so no rebuild is needed.
void DiffEditorWidget::SetDiffHighContrast(bool on) {
  highContrast = on;
  applyOverlayOptions();
}
void DiffEditorWidget::SetDiffSigns(bool on) {
  signs = on;
  applyOverlayOptions();
}
void DiffEditorWidget::SetDiffSignsColor(bool on) {
  signsColor = on;
  applyOverlayOptions();
}
void DiffEditorWidget::SetDiffGutterHighlight(bool on) {
  gutterHighlight = on;
  applyOverlayOptions();
}
void DiffEditorWidget::SetDiffColorGutterNumbers(bool on) {
  colorNumbers = on;
  applyOverlayOptions();
}
void DiffEditorWidget::SetDiffCollapsedEmphasis(bool on) {
  emphasizeGaps = on;
  applyOverlayOptions();
}
void DiffEditorWidget::SetChevrons(char32_t collapsed, char32_t /*expanded: no expanded gaps are drawn*/) {
  gapChevron = collapsed;
  applyOverlayOptions();
}
void DiffEditorWidget::SetDiffScrollMarks(bool marks, bool legacy) {
  scrollMarks = marks;
  legacyGlyphs = legacy;
  applyOverlayOptions();
}

void DiffEditorWidget::SetIndentGuides(bool on) {
  indentGuides_ = on;
  for (EditorPaneWidget* p : viewPanes()) p->IndentGuides = on;
}

// Goes to the view's own panes only, so a live document pane keeps its gutter style, while
// SetIndentGuides reaches that pane too.
void DiffEditorWidget::setGutterStyle(const std::string& style) {
  gutterStyle_ = style;
  for (EditorPaneWidget* p : panes()) p->GutterStyle = style;
}

void DiffEditorWidget::Close() {
  closed = true;
  // The document-side highlighters are not attached to a pane and need closing on their own. The
  // live pane is not in panes(), so its highlighter stays open for its tab.
  for (diffSideSyntax* side : {&docSyntax->oldSide, &docSyntax->newSide})
    if (side->hl) side->hl->Close();
  for (EditorPaneWidget* p : panes())
    if (p->Highlighter) p->Highlighter->Close();
}

std::vector<EditorPaneWidget*> DiffEditorWidget::panes() const {
  std::vector<EditorPaneWidget*> out;
  // The live pane belongs to the document's tab, not to the view.
  if (editable) {
    if (left) out.push_back(left.get());
    return out;
  }
  for (const auto& p : {unified, left, right})
    if (p) out.push_back(p.get());
  return out;
}

std::vector<EditorPaneWidget*> DiffEditorWidget::viewPanes() const {
  std::vector<EditorPaneWidget*> out = panes();
  // Only while it shows the followed document: otherwise the pane is another tab's.
  if (editable && liveDoc()) out.push_back(live.get());
  return out;
}

EditorPaneWidget* DiffEditorWidget::lead() const {
  if (IsUnified()) return unified.get();
  return focusLeft ? left.get() : right.get();
}

EditorPaneWidget* DiffEditorWidget::follower() const {
  if (IsUnified()) return nullptr;
  return focusLeft ? right.get() : left.get();
}

// The unified pane is returned without a hit test. In the split layout the right and bottom edges
// are exclusive, so a point on a shared border belongs to one pane, and a point outside both gives
// null.
EditorPaneWidget* DiffEditorWidget::paneAt(int64_t x, int64_t y) const {
  if (IsUnified()) return unified.get();
  for (EditorPaneWidget* p : {left.get(), right.get()}) {
    if (!p) continue;
    const widgets::Rect r = p->GetRect();
    if (x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H) return p;
  }
  return nullptr;
}

const std::vector<int64_t>& DiffEditorWidget::paneRows(const EditorPaneWidget* pane) const {
  return pane == left.get() ? leftRows : rightRows;
}

// Maps a line of a pane's buffer back to its row in Lines. A line outside the pane gives
// Lines.size(), one past the last row, so callers must check before indexing.
int64_t DiffEditorWidget::diffRowForBufLine(const EditorPaneWidget* pane, int64_t line) const {
  const auto n = static_cast<int64_t>(Lines.size());
  if (line < 0) return n;
  if (pane == unified.get()) {
    return line < static_cast<int64_t>(unifiedRows.size()) ? unifiedRows[static_cast<size_t>(line)].sourceLine : n;
  }
  const auto& rows = paneRows(pane);
  return line < static_cast<int64_t>(rows.size()) ? rows[static_cast<size_t>(line)] : n;
}

// The reverse of the unified mapping: the first unified line that shows the given side of a diff
// row, or -1 when there is none.
int64_t DiffEditorWidget::unifiedIndex(int64_t row, bool right) const {
  if (row < 0 || row >= static_cast<int64_t>(unifiedAt.size())) return -1;
  return unifiedAt[static_cast<size_t>(row)][right ? 1 : 0];
}

int64_t DiffEditorWidget::maxLineNumber() const {
  int64_t m = 0;
  for (const auto& r : Lines) m = std::max<int64_t>({m, r.Left.Num, r.Right.Num});
  return m;
}

// Returns whether anything changed, so a pointer moving within one gap does not touch the overlays
// again.
bool DiffEditorWidget::setHoveredGap(int64_t gap) {
  if (gap == hoveredGap) return false;
  hoveredGap = gap;
  applyOverlayOptions();
  return true;
}

void DiffEditorWidget::cancelPointer() {
  captured.reset();
  pressed = false;
}

std::vector<std::string> DiffEditorWidget::CombinedLines() const { return combinedLines(Lines); }

// Recomputes the rows and the index tables from them, but no pane. Panes are filled later by
// ensurePanes, so the tables must be complete before panesGen moves on.
void DiffEditorWidget::rebuild() {
  if (editable) {
    rebuildLive();
    return;
  }
  // Full view needs the contents. Until they arrive the compact rows are shown even though
  // extended is set.
  if (extended && contextLoaded) {
    static const buffer::LineList kNone;
    Lines = diff::FullDiffLines(oldLines ? *oldLines : kNone, newLines ? *newLines : kNone);
    gapByLine.clear();
  } else {
    auto c = compactDiffLinesWithEdges(fileDiff.Hunks, oldLines.get(), newLines.get(), expandedGaps);
    Lines = std::move(c.rows);
    gapByLine = std::move(c.gaps);
  }
  // Gap rows may have moved or gone, so a hover or a pointer capture from the old rows is dropped.
  hoveredGap = -1;
  captured.reset();
  syncDocSyntax();

  unifiedRows = buildUnifiedDiffLines(Lines);
  unifiedAt.assign(Lines.size(), {-1, -1});
  for (size_t i = 0; i < unifiedRows.size(); ++i) {
    auto& slot = unifiedAt[static_cast<size_t>(unifiedRows[i].sourceLine)][unifiedRows[i].right ? 1 : 0];
    // One diff row can appear on several unified lines; the first for each side wins.
    if (slot < 0) slot = static_cast<int64_t>(i);
  }

  pairs.clear();
  pairs.reserve(Lines.size());
  int64_t l = 0, r = 0;
  for (const auto& row : Lines) {
    splitPair p;
    // l and r count the lines each split pane will hold, and an empty side takes no number. For a
    // context row, an added row and another context row, the left gets 0, nothing, 1 and the right
    // 0, 1, 2. buildSplitPanes must skip the same sides or these indexes drift.
    if (row.Left.Kind != diff::LineKind::Empty) p.l = l++;
    if (row.Right.Kind != diff::LineKind::Empty) p.r = r++;
    pairs.push_back(p);
  }
  pairsGen = buffer::NewGeneration();
  // Makes both layouts stale at once; each is rebuilt when it is next shown.
  ++panesGen;
  ClearSearch();
}

// Builds only the layout in use. The other keeps its old generation and is caught up after a
// switch, so code that reads pane contents has to call this first.
void DiffEditorWidget::ensurePanes() {
  if (editable) return;  // the live rebuild makes the base pane; the live pane is bound
  bool built = false;
  if (IsUnified() && unifiedGen != panesGen) {
    buildUnifiedPane();
    built = true;
  } else if (!IsUnified() && splitGen != panesGen) {
    buildSplitPanes();
    built = true;
  }
  // A build creates fresh overlays that know none of the view options yet.
  if (built) applyOverlayOptions();
}

void DiffEditorWidget::buildUnifiedPane() {
  unifiedGen = panesGen;
  ++unifiedBuilds;
  if (!unified) unified = newDiffPane();
  auto o = std::make_shared<DiffOverlay>();
  o->Syntax = docSyntax;
  buffer::LineList lines;
  lines.reserve(unifiedRows.size());
  // Kinds, Nums and NewSide get one entry per buffer line, and the overlay is read by that index,
  // so the pushes must stay together.
  for (size_t i = 0; i < unifiedRows.size(); ++i) {
    const diffUnifiedLine& u = unifiedRows[i];
    const diff::DiffLine& row = Lines[static_cast<size_t>(u.sourceLine)];
    lines.push_back(u.side.Text);
    o->Kinds.push_back(u.side.Kind);
    o->Nums.push_back(u.side.Num);
    o->NewSide.push_back(u.right || row.Left.Kind == diff::LineKind::Empty);
    if (diffRowIsGap(row)) {
      auto g = gapByLine.find(u.sourceLine);
      // gapByLine is keyed by diff row, but the overlay's Gaps by line in this pane, so the key is
      // translated.
      if (g != gapByLine.end()) o->Gaps[static_cast<int64_t>(i)] = g->second;
    }
  }
  resetPane(*unified, std::move(lines), std::move(o));
}

void DiffEditorWidget::buildSplitPanes() {
  splitGen = panesGen;
  ++splitBuilds;
  if (!left) left = newDiffPane();
  if (!right) right = newDiffPane();
  leftBase = std::make_shared<DiffOverlay>();
  rightBase = std::make_shared<DiffOverlay>();
  leftBase->Syntax = rightBase->Syntax = docSyntax;
  buffer::LineList ll, rl;
  leftRows.clear();
  rightRows.clear();
  auto append = [&](const diff::SideLine& side, int64_t row, buffer::LineList& lines, DiffOverlay& o,
                    std::vector<int64_t>& rows) {
    const auto at = static_cast<int64_t>(lines.size());
    if (side.Kind == diff::LineKind::Empty) {
      // An empty side adds no buffer line but a filler before the next one. If the left has 3
      // lines and two added rows follow, Fillers[3] becomes 2, which keeps both panes level.
      ++o.Fillers[at];
      return;
    }
    lines.push_back(side.Text);
    o.Kinds.push_back(side.Kind);
    o.Nums.push_back(side.Num);
    rows.push_back(row);
    if (side.Kind == kKindGap) {
      auto g = gapByLine.find(row);
      if (g != gapByLine.end()) o.Gaps[at] = g->second;
    }
  };
  for (size_t i = 0; i < Lines.size(); ++i) {
    append(Lines[i].Left, static_cast<int64_t>(i), ll, *leftBase, leftRows);
    append(Lines[i].Right, static_cast<int64_t>(i), rl, *rightBase, rightRows);
  }
  // The right pane shows new lines throughout. This must come before rl is moved into the pane,
  // while its size still counts the rows.
  rightBase->NewSide.assign(rl.size(), true);
  alignValid = false;
  resetPane(*left, std::move(ll), leftBase);
  resetPane(*right, std::move(rl), rightBase);
}

void DiffEditorWidget::resetPane(EditorPaneWidget& pane, buffer::LineList lines, std::shared_ptr<DiffOverlay> overlay) {
  // The buffer always keeps a line, because the cursor line is used as an index just below.
  if (lines.empty()) lines.push_back("");
  pane.Buf->SetLines(std::move(lines));
  // The cursor stays near its old place across a rebuild. The line is clamped first, since the
  // column limit depends on the line it ends up on.
  pane.Cursor->Line = static_cast<int>(std::max<int64_t>(pane.Buf->ClampLine(pane.Cursor->Line), 0));
  const int64_t chars = runeCount(pane.Buf->Lines()[static_cast<size_t>(pane.Cursor->Line)].view());
  pane.Cursor->Col = static_cast<int>(std::clamp<int64_t>(pane.Cursor->Col, 0, chars));
  pane.Selection->Clear();
  pane.mouseDown = false;
  if (pane.Highlighter) pane.Highlighter->ClearCache();
  pane.InvalidateBracketColors();
  pane.WordWrap = IsWrapped();
  pane.SetDiffOverlay(std::move(overlay));
}

void DiffEditorWidget::attachHighlighters() {
  // A new path or a fresh request deserves another try, even if the last path had no grammar.
  noGrammar = false;
  for (EditorPaneWidget* p : panes()) {
    if (p->Highlighter) p->Highlighter->Close();
    p->Highlighter.reset();
  }
  docSyntax->New = SideFactory;
  docSyntax->Waits = SideWaits;
  const std::string path = syntax ? FilePath : std::string();
  resetSide(docSyntax->oldSide, path);
  resetSide(docSyntax->newSide, path);
  // A generation no list is expected to have, so the sync below hands the lines over again even if
  // they did not change.
  oldSyntaxGen = newSyntaxGen = ~uint64_t{0};
  syncDocSyntax();
}

void DiffEditorWidget::syncDocSyntax() {
  // Without the complete contents the sides get no lines, as the hunks alone hold just part of
  // each file.
  const bool withLines = contextLoaded || editable;
  setSideLines(docSyntax->oldSide, oldSyntaxGen, withLines ? oldLines : nullptr);
  setSideLines(docSyntax->newSide, newSyntaxGen, withLines ? newLines : nullptr);
}

void DiffEditorWidget::ensureHighlighters(const std::vector<EditorPaneWidget*>& drawn) {
  if (!syntax || noGrammar || !SideFactory) return;
  // Plain until the grammar is made: the draw would wait for it.
  if (SideWaits && SideWaits(FilePath)) return;
  // An existing highlighter is passed to the factory, first one from the view's own panes and
  // otherwise the live pane's. If there is none, the first one made below serves the panes after
  // it.
  PaneHighlighter* shared = nullptr;
  for (EditorPaneWidget* p : panes())
    if (p->Highlighter) {
      shared = p->Highlighter.get();
      break;
    }
  if (!shared && live && live->Highlighter) shared = live->Highlighter.get();
  for (EditorPaneWidget* p : drawn) {
    // The document pane keeps the highlighter of its tab.
    if (!p || p->Highlighter || p == live.get()) continue;
    auto h = SideFactory(FilePath, shared, nullptr);
    if (!h) {
      // No grammar: the sides stop trying too, so the path is asked about once.
      noGrammar = true;
      docSyntax->oldSide.path.clear();
      docSyntax->newSide.path.clear();
      return;
    }
    p->Highlighter = std::move(h);
    if (!shared) shared = p->Highlighter.get();
  }
}

// Copies the stored options into the overlays. It must run after an option changes and after new
// overlays are built.
void DiffEditorWidget::applyOverlayOptions() {
  std::vector<DiffOverlay*> overlays;
  // The base overlays are listed by hand because a pane may currently show a different overlay.
  // Those found on panes are added only when not listed yet.
  for (DiffOverlay* o : {leftBase.get(), rightBase.get(), liveUnified.get()})
    if (o) overlays.push_back(o);
  for (EditorPaneWidget* p : viewPanes()) {
    p->LegacyScrollbarGlyphs = legacyGlyphs;
    if (p->DiffOverlay && std::find(overlays.begin(), overlays.end(), p->DiffOverlay.get()) == overlays.end())
      overlays.push_back(p->DiffOverlay.get());
  }
  for (DiffOverlay* o : overlays) {
    o->HighContrast = highContrast;
    o->Signs = signs;
    o->SignsColor = signsColor;
    o->GutterHighlight = gutterHighlight;
    o->ColorNumbers = colorNumbers;
    o->GapChevron = gapChevron;
    o->EmphasizeGaps = emphasizeGaps;
    o->ScrollMarks = scrollMarks;
    o->HoveredGap = hoveredGap;
    o->focusedGap = focusedGap;
    o->MinGutter = minGutter;
  }
}

}  // namespace zuv::ui
