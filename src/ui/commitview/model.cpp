// Construction, results from source control, per-file state across working-tree
// refreshes, full-file requests and answers, modes, options and collapse.
#include <algorithm>
#include <map>

#include "base/text.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "ui/commitview/commit_detail.h"

namespace zuv::ui {
namespace {

// Shared by both constructors, so the two kinds of view start alike. Loading stays true until a
// result is taken, and -1 means that no file is captured or navigated to.
void defaults(CommitDetailWidget& w) {
  w.Loading = true;
  w.markdownMaxWidth = 80;
  w.signs = false;
  w.signsColor = true;
  w.gutterHighlight = true;
  w.capturedFile = -1;
  w.navFile = -1;
}

// Closes the diff views of old files that the new list does not take over.
void closeDropped(const std::vector<CommitDetailFile>& old, const std::vector<CommitDetailFile>& now) {
  for (const CommitDetailFile& f : old) {
    if (!f.view) continue;
    // Compares the view pointers and not the paths, so a view handed over to an entry of the new
    // list stays open wherever that entry now sits.
    const bool kept =
        std::any_of(now.begin(), now.end(), [&](const CommitDetailFile& n) { return n.view == f.view; });
    if (!kept) f.view->Close();
  }
}

}  // namespace

// Identifies a file across refreshes and between a request and its answer. Stage, Status and
// content are left out on purpose: staging a file must not cost it its view, gaps or collapse
// state. NUL parts the fields, so "a" with "b" cannot read the same as "ab" with an empty path.
std::string commitDetailFileKey(const CommitDetailFile& f) {
  std::string k = f.OldPath;
  k += '\0';
  k += f.Path;
  k += '\0';
  k += static_cast<char>(f.Boundary);
  k += '\0';
  k += f.ConflictCode;
  k += '\0';
  k += base::Quote(f.Group);
  k += '\0';
  k += '[';
  for (size_t i = 0; i < f.ConflictSources.size(); ++i) {
    if (i > 0) k += ' ';
    // Quoting keeps the list unambiguous: {"1", "2"} gives ["1" "2"], while {"1 2"} gives ["1 2"].
    k += base::Quote(f.ConflictSources[i]);
  }
  k += ']';
  k += '\0';
  k += base::Quote(f.ConflictID);
  return k;
}

std::shared_ptr<CommitDetailWidget> NewCommitDetailWidget(const std::string& dir, const std::string& ref,
                                                          const std::string& shortName, bool syntaxHighlight) {
  // The view must be owned by a shared_ptr, because requestFileContext uses weak_from_this to let
  // answers find it.
  auto w = std::make_shared<CommitDetailWidget>();
  w->Dir = dir;
  w->Ref = ref;
  w->Short = shortName;
  w->SyntaxHighlight = syntaxHighlight;
  w->Header = std::string(i18n::Text("changes.commitMessage"));
  w->LoadingText = i18n::Format("changes.loadingCommit", {{"short", shortName}});
  defaults(*w);
  return w;
}

std::shared_ptr<CommitDetailWidget> NewCurrentChangesWidget(const std::string& dir, bool syntaxHighlight) {
  auto w = std::make_shared<CommitDetailWidget>();
  w->Dir = dir;
  w->Ref = "working-tree";
  // This flag is what lets SetCurrentChanges take effect. It also picks the placeholder for an
  // empty message.
  w->CurrentChanges = true;
  w->SyntaxHighlight = syntaxHighlight;
  w->Header = std::string(i18n::Text("changes.currentChangesHeading"));
  w->LoadingText = std::string(i18n::Text("changes.loadingCurrentChanges"));
  defaults(*w);
  return w;
}

void CommitDetailWidget::Close() {
  // Set first, so an answer that arrives while the views are closing is already turned away by
  // AnswerFileContext.
  closed = true;
  for (CommitDetailFile& f : Files)
    if (f.view) f.view->Close();
  if (OnClose) {
    // Moved out and cleared before the call, so a second Close, even one made from inside the
    // callback, does not run it again.
    auto done = std::move(OnClose);
    OnClose = nullptr;
    done();
  }
}

// Must run while Files is still the list that capturedFile indexes. After a swap the index could
// point at another file's view, and the captured one would never have its pointer cancelled.
void CommitDetailWidget::releaseCapture() {
  if (capturedFile >= 0 && capturedFile < static_cast<int64_t>(Files.size())) {
    if (auto& v = Files[static_cast<size_t>(capturedFile)].view) v->cancelPointer();
  }
  capturedFile = -1;
  primaryPressed = false;
}

// Covers both kinds of selection: the view's own, which the message rows use, and the one inside
// each file's view.
void CommitDetailWidget::clearAllSelections() {
  selecting = false;
  hasSelection = false;
  for (CommitDetailFile& f : Files)
    if (f.view) f.view->ClearSelection();
}

// With 100 screen rows and a height of 10, TopLine may run from 0 to 90. The inner max keeps the
// upper bound from going negative, for which std::clamp is undefined.
void CommitDetailWidget::clampScroll() {
  TopLine = std::clamp<int64_t>(TopLine, 0, std::max<int64_t>(totalVisualRows - viewH, 0));
  LeftCol = std::clamp<int64_t>(LeftCol, 0, std::max<int64_t>(maxLeftCol, 0));
}

// Takes a whole new result and carries nothing over: collapse, gaps, scroll and selection all
// start afresh. SetCurrentChanges is the path that keeps them.
void CommitDetailWidget::SetDetail(const std::string& message, std::vector<CommitDetailFile> files,
                                   const std::string& errorText) {
  Loading = false;
  Error = errorText;
  Message = message;
  releaseCapture();
  // Needs the old and the new list side by side, so it has to come before the move.
  closeDropped(Files, files);
  Files = std::move(files);
  collapsedFiles.assign(Files.size(), false);
  for (CommitDetailFile& f : Files) {
    f.expandedGaps.clear();
    f.pendingGap = -1;
  }
  TopLine = LeftCol = 0;
  clearAllSelections();
  rebuildRows();
  if (contextMode == DiffContextMode::Full) requestAllFileContexts();
}

// Takes a refresh of the working tree and keeps collapse, opened gaps, view and selection for
// files whose key is in both lists. Does nothing on a view of a commit.
void CommitDetailWidget::SetCurrentChanges(const std::string& message, std::vector<CommitDetailFile> files,
                                           const std::string& errorText) {
  if (!CurrentChanges) return;
  Loading = false;
  if (!errorText.empty()) {
    // Once content has been shown, a failed refresh leaves the files in place and adds the error
    // as a note. Before that there is nothing to keep, so the error stands alone.
    if (hasDetail) {
      Error.clear();
      RefreshError = errorText;
      rebuildRows();
    } else {
      Error = errorText;
      RefreshError.clear();
    }
    return;
  }
  // Taken before the views change hands, and stored with the file's key, since the file may sit at
  // another index afterwards.
  const std::optional<currentChangesSelection> captured = captureCurrentChangesSelection();
  struct preservedFileState {
    bool collapsed = false;
    std::set<int64_t> expandedGaps;
    std::shared_ptr<DiffEditorWidget> view;
  };
  std::map<std::string, preservedFileState> kept;
  for (size_t i = 0; i < Files.size(); ++i) {
    const CommitDetailFile& f = Files[i];
    // emplace keeps the first entry when two old files share a key; the later one's state is not
    // carried over.
    kept.emplace(commitDetailFileKey(f), preservedFileState{fileCollapsed(static_cast<int64_t>(i)), f.expandedGaps,
                                                            f.view});
  }
  const int64_t top = TopLine;
  Error.clear();
  RefreshError.clear();
  Message = message;
  releaseCapture();

  collapsedFiles.assign(files.size(), false);
  for (size_t i = 0; i < files.size(); ++i) {
    CommitDetailFile& f = files[i];
    // An answer still on its way finds no gap to open, even if the file's key matches.
    f.pendingGap = -1;
    auto it = kept.find(commitDetailFileKey(f));
    // A new path means a new key, so a renamed file starts expanded with no gaps opened.
    if (it == kept.end()) {
      f.expandedGaps.clear();
      continue;
    }
    collapsedFiles[i] = it->second.collapsed;
    f.expandedGaps = it->second.expandedGaps;
    f.view = it->second.view;
    it->second.view.reset();  // one view per file, even when two files share a key
  }
  // Runs after the loop has handed the views over, so just those without a new owner are closed.
  // Before the loop it would close views that are about to be reused.
  closeDropped(Files, files);
  Files = std::move(files);
  hasDetail = true;
  TopLine = top;
  buildRows();
  // A selection in the message is not captured, so a refresh drops it. The same happens to a
  // file's selection when its file is gone or it cannot be restored.
  if (!captured || !restoreCurrentChangesSelection(*captured)) clearAllSelections();
  clampScroll();
}

// Returns the first selection found in list order, or nothing if no view has one.
std::optional<CommitDetailWidget::currentChangesSelection> CommitDetailWidget::captureCurrentChangesSelection() {
  for (CommitDetailFile& f : Files) {
    if (!f.view) continue;
    if (auto sel = captureSelection(*f.view)) return currentChangesSelection{commitDetailFileKey(f), *sel};
  }
  return std::nullopt;
}

// Stops at the first file that has a view and the same key, and reports whether that view took the
// selection back.
bool CommitDetailWidget::restoreCurrentChangesSelection(const currentChangesSelection& c) {
  for (CommitDetailFile& f : Files)
    if (f.view && commitDetailFileKey(f) == c.key) return restoreSelection(*f.view, c.sel);
  return false;
}

// Carries a file's selection across buildRows. Callers that want it gone clear it before or after
// this call.
void CommitDetailWidget::rebuildRows() {
  const std::optional<currentChangesSelection> captured = captureCurrentChangesSelection();
  buildRows();
  if (captured) restoreCurrentChangesSelection(*captured);
}

// Opens a gap, or loads the file first if its full text is not there yet. A gap of -1 asks for the
// load alone. A loaded file answers from what it has; a failed one is asked for again.
void CommitDetailWidget::requestFileContext(int64_t index, int64_t gap) {
  if (index < 0 || index >= static_cast<int64_t>(Files.size())) return;
  CommitDetailFile& f = Files[static_cast<size_t>(index)];
  if (f.FullFileState == FullFileLoaded) {
    if (gap < 0) return;
    f.expandedGaps.insert(gap);
    rebuildRows();
    clearAllSelections();
    return;
  }
  // While a load is running, a second request is dropped together with its gap, so pendingGap
  // keeps the first one asked for.
  if (f.FullFileState == FullFileLoading || !OnFetchContext) return;
  if (gap >= 0) f.pendingGap = gap;
  // Set before the fetch, so an answer given inside the call finds the file waiting, and its
  // result is not overwritten afterwards.
  f.FullFileState = FullFileLoading;
  f.FullFileErr.clear();
  rebuildRows();
  CommitDetailContextRequest req;
  req.view = weak_from_this();
  req.incarnation = Incarnation;
  req.index = index;
  // Index and key travel together: the index finds the file quickly, and the key proves that it is
  // still the same one.
  req.key = commitDetailFileKey(f);
  req.file = f;
  // The owner may answer at once, or close the view, from inside the call.
  auto fetch = OnFetchContext;
  // Holds the view through the call, in case the owner lets go of its last reference in there. The
  // reference f must not be used after the fetch, since Files may have been replaced.
  auto keep = weak_from_this().lock();
  fetch(req);
}

void CommitDetailWidget::requestAllFileContexts() {
  // Goes by index and reads the size each time, because a fetch may answer at once and change
  // Files. Iterators could be left dangling.
  for (size_t i = 0; i < Files.size(); ++i) requestFileContext(static_cast<int64_t>(i), -1);
}

// Returns false and changes nothing when the index is out of range or another file now sits there.
// A failed load still counts as taken and returns true.
bool CommitDetailWidget::ApplyFileContextContent(int64_t index, const std::string& key,
                                                 DiffEditorWidget::LinesPtr oldLines,
                                                 DiffEditorWidget::LinesPtr newLines, CommitDetailContentKind kind,
                                                 const std::string& errorText) {
  if (index < 0 || index >= static_cast<int64_t>(Files.size())) return false;
  CommitDetailFile& f = Files[static_cast<size_t>(index)];
  if (commitDetailFileKey(f) != key) return false;
  if (errorText.empty()) {
    f.oldLines = std::move(oldLines);
    f.newLines = std::move(newLines);
    f.ContentKind = kind;
    f.FullFileState = FullFileLoaded;
    f.FullFileErr.clear();
  } else {
    // The lines are left as they were; the Failed state lets a later request try again.
    f.FullFileState = FullFileFailed;
    f.FullFileErr = errorText;
  }
  // The gap that started the load opens only on success. pendingGap is cleared either way, so a
  // later load cannot open it by surprise.
  if (f.FullFileState == FullFileLoaded && f.pendingGap >= 0) f.expandedGaps.insert(f.pendingGap);
  f.pendingGap = -1;
  rebuildRows();
  clearAllSelections();
  return true;
}

// Turns an answer away when the view is gone, closed or of a newer incarnation. The locked pointer
// then keeps it alive while the content is applied.
bool AnswerFileContext(const CommitDetailContextRequest& req, DiffEditorWidget::LinesPtr oldLines,
                       DiffEditorWidget::LinesPtr newLines, CommitDetailContentKind kind,
                       const std::string& errorText) {
  auto v = req.view.lock();
  if (!v || v->closed || v->Incarnation != req.incarnation) return false;
  return v->ApplyFileContextContent(req.index, req.key, std::move(oldLines), std::move(newLines), kind, errorText);
}

// Modes.

void CommitDetailWidget::SetMode(DiffMode m) {
  // Set even if m is already the mode, so choosing the current value also shields it from later
  // defaults.
  modeExplicit = true;
  applyMode(m);
}
void CommitDetailWidget::ApplyDefaultMode(DiffMode m) {
  if (!modeExplicit) applyMode(m);
}
void CommitDetailWidget::SetWrapMode(DiffWrapMode w) {
  wrapExplicit = true;
  applyWrapMode(w);
}
void CommitDetailWidget::ApplyDefaultWrapMode(DiffWrapMode w) {
  if (!wrapExplicit) applyWrapMode(w);
}
void CommitDetailWidget::SetContextMode(DiffContextMode c) {
  contextExplicit = true;
  // applyContextMode returns early on an unchanged mode, so the retry has to be caught here.
  if (c == contextMode && c == DiffContextMode::Full) {
    // Again: retries files whose load failed or was never made.
    requestAllFileContexts();
    return;
  }
  applyContextMode(c);
}
void CommitDetailWidget::ApplyDefaultContextMode(DiffContextMode c) {
  if (!contextExplicit) applyContextMode(c);
}

void CommitDetailWidget::afterModeChange() {
  TopLine = LeftCol = 0;
  // Cleared before the rebuild, so rebuildRows finds no selection to carry into the new layout.
  clearAllSelections();
  rebuildRows();
}

void CommitDetailWidget::applyMode(DiffMode m) {
  if (m == mode) return;
  mode = m;
  afterModeChange();
  // Files that are loaded or loading are passed over, so a change of layout asks again just for
  // failed or unrequested ones.
  if (contextMode == DiffContextMode::Full) requestAllFileContexts();
}

void CommitDetailWidget::applyWrapMode(DiffWrapMode w) {
  if (w == wrapMode) return;
  wrapMode = w;
  afterModeChange();
}

void CommitDetailWidget::applyContextMode(DiffContextMode c) {
  if (c == contextMode) return;
  contextMode = c;
  // Gaps opened by hand belong to the old state. They are forgotten before the rows are rebuilt,
  // so compact context starts with all of them closed.
  if (c == DiffContextMode::Compact) {
    for (CommitDetailFile& f : Files) {
      f.expandedGaps.clear();
      f.pendingGap = -1;
    }
  }
  afterModeChange();
  if (contextMode == DiffContextMode::Full) requestAllFileContexts();
}

// Options.

void CommitDetailWidget::applyViewOptions() {
  for (CommitDetailFile& f : Files)
    if (f.view) applyViewOptions(*f.view);
}

// Copies the shared options into one view. The setters change the fields here first and then push
// them to the views that exist.
void CommitDetailWidget::applyViewOptions(DiffEditorWidget& v) const {
  v.highContrast = highContrast;
  v.emphasizeGaps = emphasizeGaps;
  v.signs = signs;
  v.signsColor = signsColor;
  v.gutterHighlight = gutterHighlight;
  v.colorNumbers = colorNumbers;
  v.gapChevron = chevronCollapsed;
  // The common gutter width acts as a minimum, so line numbers line up across files.
  v.minGutter = gutterW;
  v.SetIndentGuides(indentGuides);
  v.applyOverlayOptions();
}

void CommitDetailWidget::SetDiffHighContrast(bool on) {
  highContrast = on;
  applyViewOptions();
}
void CommitDetailWidget::SetDiffCollapsedEmphasis(bool on) {
  emphasizeGaps = on;
  applyViewOptions();
}
void CommitDetailWidget::SetDiffSigns(bool on) {
  signs = on;
  applyViewOptions();
}
void CommitDetailWidget::SetDiffSignsColor(bool on) {
  signsColor = on;
  applyViewOptions();
}
void CommitDetailWidget::SetDiffGutterHighlight(bool on) {
  gutterHighlight = on;
  applyViewOptions();
}
void CommitDetailWidget::SetDiffColorGutterNumbers(bool on) {
  colorNumbers = on;
  applyViewOptions();
}
void CommitDetailWidget::SetChevrons(char32_t collapsed, char32_t expanded) {
  chevronCollapsed = collapsed;
  // The expanded sign is used by this view's chevron() alone; file views get just the collapsed
  // one, for their gaps.
  chevronExpanded = expanded;
  applyViewOptions();
}

void CommitDetailWidget::SetIndentGuides(bool on) {
  indentGuides = on;
  for (CommitDetailFile& f : Files)
    if (f.view) f.view->SetIndentGuides(on);
}

void CommitDetailWidget::setGutterStyle(const std::string& style) {
  if (style == gutterStyle) return;
  gutterStyle = style;
  for (CommitDetailFile& f : Files)
    if (f.view) f.view->setGutterStyle(style);
  // Marks the screen rows as stale, so they are laid out again with the new gutter.
  visualRowsW = -1;
}

void CommitDetailWidget::SetFileIconMode(const std::string& m) {
  if (m == Icons) return;
  Icons = m;
  rebuildRows();
  clampScroll();
}

void CommitDetailWidget::SetMarkdownMaxWidth(int64_t width) {
  // Without this check, setting the same width again would throw away a valid layout.
  if (width == markdownMaxWidth) return;
  markdownMaxWidth = width;
  // Message rows wrap when screen rows are built; those alone go stale.
  visualRowsW = -1;
}

// A configured sign wins; 0 means none is set, and the icon set supplies it.
char32_t CommitDetailWidget::chevron(bool collapsed) const {
  const char32_t set = collapsed ? chevronCollapsed : chevronExpanded;
  if (set != 0) return set;
  return icons::Rune(collapsed ? "chevron-right" : "chevron-down");
}

// Collapse.

bool CommitDetailWidget::fileCollapsed(int64_t index) const {
  // An index beyond the list reads as expanded, so a collapsedFiles shorter than Files does no
  // harm here.
  return index >= 0 && index < static_cast<int64_t>(collapsedFiles.size()) && collapsedFiles[static_cast<size_t>(index)];
}

void CommitDetailWidget::fixCollapsedLength() {
  // A wrong length resets the whole list to expanded instead of padding it, as its entries can no
  // longer be matched to files.
  if (collapsedFiles.size() != Files.size()) collapsedFiles.assign(Files.size(), false);
}

void CommitDetailWidget::setAllFilesCollapsed(bool collapsed) {
  fixCollapsedLength();
  std::fill(collapsedFiles.begin(), collapsedFiles.end(), collapsed);
  afterCollapseChange();
}

void CommitDetailWidget::toggleFile(int64_t index) {
  // Checked against Files, because collapsedFiles may not have its right length until the next
  // line.
  if (index < 0 || index >= static_cast<int64_t>(Files.size())) return;
  fixCollapsedLength();
  collapsedFiles[static_cast<size_t>(index)] = !collapsedFiles[static_cast<size_t>(index)];
  afterCollapseChange();
}

void CommitDetailWidget::afterCollapseChange() {
  // Dropped before the rebuild, or rebuildRows would bring back a selection in a file that has
  // just been folded away.
  clearAllSelections();
  rebuildRows();
  // Folding can leave fewer rows than TopLine, so the scroll position is pulled back into range.
  clampScroll();
}

}  // namespace zuv::ui
