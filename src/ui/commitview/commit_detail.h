// One commit, or the working tree's current changes, as one scrollable document: a
// header, metadata and summary lines, the message rendered as Markdown, a divider, and
// per changed file a heading and that file's diff, drawn by an embedded read-only diff
// view. Per-file state (collapsed flag, opened gaps, view, selection) survives refreshes
// of the working-tree view by a text key. Full file contents are asked of the owner and
// answered on the UI loop. UI loop only.
#pragma once

#include <cstdint>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/diff/unified.h"
#include "markdown/markdown.h"
#include "term/style.h"
#include "ui/commitview/badges.h"
#include "ui/diffview/diff_editor.h"
#include "ui/diffview/embed.h"
#include "ui/diffview/rows.h"
#include "ui/diffview/surfaces.h"
#include "ui/panels/content.h"
#include "ui/surface/base.h"
#include "ui/surface/scrollbar.h"

namespace zuv::ui {

enum CommitDetailStage : uint8_t {
  CommitDetailStageNone = 0,  // a file of a commit
  CommitDetailStageStaged = 1,
  CommitDetailStageUnstaged = 2,
  CommitDetailStageMixed = 3,
  CommitDetailStageConflict = 4,
};

// Set by source control; the view reads it only inside the file key.
using CommitDetailBoundary = uint8_t;

enum CommitDetailContentKind : uint8_t {
  CommitDetailContentText = 0,
  CommitDetailContentBinary = 1,
  CommitDetailContentEmpty = 2,
};

enum CommitDetailFullFileState : uint8_t {
  FullFileNotLoaded = 0,
  FullFileLoading = 1,
  FullFileLoaded = 2,
  FullFileFailed = 3,
};

struct CommitDetailFile {
  // Filled by source control.
  std::string Status;   // status letters as the version-control program reports them
  std::string Path;     // relative to the view's Dir, or absolute
  std::string OldPath;  // source of a rename or copy
  CommitDetailStage Stage = CommitDetailStageNone;
  CommitDetailBoundary Boundary = 0;
  std::string Group;
  std::vector<std::string> ConflictSources;
  std::string ConflictID;
  std::string ConflictCode;
  CommitDetailContentKind ContentKind = CommitDetailContentText;
  diff::FileDiff Diff;
  std::string Error;  // shown instead of the diff
  std::string Note;   // shown instead of the diff, not as an error (a file too large to show)
  CommitDetailFullFileState FullFileState = FullFileNotLoaded;
  std::string FullFileErr;

  // Owned by the view (source control may install both line lists it already has).
  std::shared_ptr<DiffEditorWidget> view;
  DiffEditorWidget::LinesPtr oldLines;
  DiffEditorWidget::LinesPtr newLines;
  std::set<int64_t> expandedGaps;
  int64_t pendingGap = -1;
};

// The identity of a file across refreshes and full-file answers: old path, path, the
// boundary byte, conflict code, then group, conflict sources and conflict id quoted,
// joined by NUL characters. Status, stage, content and diff do not take part.
std::string commitDetailFileKey(const CommitDetailFile& f);

enum commitDetailRowKind : uint8_t {
  commitDetailRowHeader = 0,
  commitDetailRowDivider = 1,
  commitDetailRowMetadata = 2,
  commitDetailRowSummary = 3,
  commitDetailRowMarkdown = 4,
  commitDetailRowBlank = 5,
  commitDetailRowFileHeading = 6,
  commitDetailRowNote = 7,
  commitDetailRowDiff = 8,  // a file's whole diff: as many screen rows as it needs
};

struct commitDetailRow {
  commitDetailRowKind kind = commitDetailRowBlank;
  std::string text;
  bool bold = false;
  bool danger = false;
  int64_t fileIndex = 0;
  markdown::Line markdown;          // message rows
  std::vector<term::Style> styles;  // message rows: one per character of text
  int64_t screenRows = 0;           // diff rows: screen rows without wrap, known before the view is made
};

// One screen row of a logical row.
struct commitDetailVisualRow {
  int64_t row = 0;
  int64_t leftStart = 0;
  int64_t messageEnd = 0;
  std::string messageText;
  int64_t prefix = 0;  // leading characters of messageText that are hanging indent
  int64_t offset = 0;  // diff rows: the screen row within the file's diff
  bool continuation = false;
};

// A clickable area of the last frame (absolute screen cells) and its file; -1 none.
struct commitDetailControl {
  widgets::Rect rect;
  int64_t fileIndex = -1;
};

// A disclosure control by identity: a file's heading (gap -1), one of its collapsed
// gaps, or the header's collapse-all control (empty key, gap -1). Keys rather than
// indexes keep the selection on its file across rebuilds.
struct detailDisclosure {
  std::string file;
  int64_t gap = -1;
  friend bool operator==(const detailDisclosure&, const detailDisclosure&) = default;
};

struct detailDisclosureRow {
  detailDisclosure id;
  int64_t row = 0;  // screen row showing the control
};

// What the layout settled on: text width and height, and which bars are shown.
struct commitDetailLayout {
  int64_t W = 0;
  int64_t H = 0;
  bool vbar = false;
  bool hbar = false;
};

// The disclosure control under a point of the last frame.
enum class commitDetailHitKind : uint8_t { None, Header, Sticky, Heading, Gap };
struct commitDetailHit {
  commitDetailHitKind kind = commitDetailHitKind::None;
  int64_t fileIndex = -1;
  int64_t gap = -1;
};

class CommitDetailWidget;

// A request for one file's full content. The answer goes back through
// AnswerFileContext, which drops it when the view is gone or closed, was given new
// content since (incarnation), or no longer has the file at that index (key).
struct CommitDetailContextRequest {
  std::weak_ptr<CommitDetailWidget> view;
  uint64_t incarnation = 0;
  int64_t index = 0;
  std::string key;
  CommitDetailFile file;  // a copy of the record at the time of the request
};

class CommitDetailWidget : public BaseWidget,
                           public std::enable_shared_from_this<CommitDetailWidget>,
                           public widgets::FocusableWidget,
                           public widgets::PointerCaptureOwner,
                           public widgets::PointerShaper,
                           public ContentCloser,
                           public DiffModeSurface,
                           public DiffContextSurface,
                           public indentGuideSurface,
                           public diffSignsSurface,
                           public chevronSurface,
                           public FileIconModeSetter {
 public:
  // Identity and loading.
  std::string Dir;
  std::string Ref;  // "working-tree" for the current changes
  std::string Short;
  uint64_t Incarnation = 0;  // kept by the owner to match background results
  bool Loading = true;
  std::string LoadingText;
  std::string Header;
  bool CurrentChanges = false;
  std::string Error;         // load error: shown instead of the document
  std::string RefreshError;  // a later refresh failed while content is shown
  bool hasDetail = false;
  bool closed = false;
  std::string Message;
  std::string Metadata;
  std::string EmptyMessage;
  std::vector<CommitDetailFile> Files;

  // Message cache.
  std::string messageSource;
  std::optional<std::vector<commitDetailRow>> messageRows;
  int64_t markdownMaxWidth = 80;
  int64_t messageMaxLineW = 0;

  // Display options.
  bool SyntaxHighlight = false;
  std::string Icons;
  DiffMode mode = DiffMode::Split;
  bool modeExplicit = false;
  DiffWrapMode wrapMode = DiffWrapMode::Off;
  bool wrapExplicit = false;
  DiffContextMode contextMode = DiffContextMode::Compact;
  bool contextExplicit = false;
  bool highContrast = false;
  bool emphasizeGaps = false;
  bool signs = false;
  bool signsColor = true;
  bool gutterHighlight = true;
  bool colorNumbers = false;
  bool indentGuides = false;
  char32_t chevronCollapsed = 0;
  char32_t chevronExpanded = 0;
  std::string gutterStyle;

  std::vector<bool> collapsedFiles;

  // Scrolling and layout.
  int64_t TopLine = 0;
  int64_t LeftCol = 0;
  int64_t maxLeftCol = 0;
  std::vector<commitDetailRow> rows;
  std::vector<commitDetailVisualRow> visualRows;
  int64_t visualRowsW = -1;
  int64_t totalVisualRows = 0;
  int64_t maxLineW = 0;
  int64_t gutterW = 4;
  int64_t viewH = 0;
  Scrollbar scrollbar;
  HScrollbar hscrollbar;  // the left side, or the whole width
  HScrollbar rhscroll;    // the right side in the split layout
  int64_t layoutViewW = 0;
  int64_t layoutLeftStart = 0;
  int64_t layoutLeftW = 0;
  int64_t layoutRightStart = 0;
  int64_t layoutRightW = 0;

  // Clickable areas of the last frame.
  std::vector<commitDetailControl> fileControls;  // one per screen row of every drawn heading
  commitDetailControl topControl;                 // the header's collapse-all label
  widgets::Rect stickyRect;
  commitDetailControl stickyControl;

  // Keyboard disclosure.
  bool keyboardDisclosure = false;
  detailDisclosure selectedDisclosure;

  // Pointer and selection (the view's own text selection).
  bool selecting = false;
  bool hasSelection = false;
  diffTextSelection selection;
  bool primaryPressed = false;
  bool disclosurePressed = false;
  int64_t lastClickTime = INT64_MIN / 2;  // milliseconds
  diffSelPos lastClickPos;
  // Milliseconds of a monotonic clock for double clicks; the steady clock when unset.
  std::function<int64_t()> NowMillis;
  int64_t capturedFile = -1;
  bool focused = false;
  int64_t navFile = -1;
  int64_t navRow = 0;
  bool navValid = false;

  // Asks for a file's full content; the owner answers later on the UI loop with
  // AnswerFileContext (or ApplyFileContextContent and the file's key).
  std::function<void(const CommitDetailContextRequest& req)> OnFetchContext;
  std::function<void()> OnClose;
  // Set by the editor group before each draw: link settings for an embedded pane.
  std::function<void(EditorPaneWidget& pane, const std::string& path)> configurePaneLinks;

  // Results from source control.
  void SetDetail(const std::string& message, std::vector<CommitDetailFile> files, const std::string& errorText);
  // Ignored by a view that is not the working-tree view.
  void SetCurrentChanges(const std::string& message, std::vector<CommitDetailFile> files,
                         const std::string& errorText);
  // False (nothing changes) for an index outside Files or a key that no longer matches.
  bool ApplyFileContextContent(int64_t index, const std::string& key, DiffEditorWidget::LinesPtr oldLines,
                               DiffEditorWidget::LinesPtr newLines, CommitDetailContentKind kind,
                               const std::string& errorText);
  // Gap −1 asks for the whole file.
  void requestFileContext(int64_t index, int64_t gap);
  void requestAllFileContexts();

  // Modes (explicit choices outlast the defaults).
  DiffMode Mode() override { return mode; }
  DiffWrapMode WrapMode() override { return wrapMode; }
  DiffContextMode ContextMode() override { return contextMode; }
  void SetMode(DiffMode m) override;
  void ApplyDefaultMode(DiffMode m) override;
  void SetWrapMode(DiffWrapMode w) override;
  void ApplyDefaultWrapMode(DiffWrapMode w) override;
  void SetContextMode(DiffContextMode c) override;
  void ApplyDefaultContextMode(DiffContextMode c) override;

  // Options.
  void SetDiffHighContrast(bool on) override;
  void SetDiffCollapsedEmphasis(bool on) override;
  void SetDiffSigns(bool on) override;
  void SetDiffSignsColor(bool on) override;
  void SetDiffGutterHighlight(bool on) override;
  void SetDiffColorGutterNumbers(bool on) override;
  void SetChevrons(char32_t collapsed, char32_t expanded) override;
  void SetIndentGuides(bool on) override;
  void setGutterStyle(const std::string& style) override;
  void SetFileIconMode(const std::string& mode) override;
  // The message's wrap width (0 or less: none); re-wraps only when it changes.
  void SetMarkdownMaxWidth(int64_t width);
  char32_t chevron(bool collapsed) const;

  // Collapse.
  void CollapseAllFiles() { setAllFilesCollapsed(true); }
  void ExpandAllFiles() { setAllFilesCollapsed(false); }
  void setAllFilesCollapsed(bool collapsed);
  void toggleFile(int64_t index);
  bool fileCollapsed(int64_t index) const;

  // Widget contract.
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override { focused = f; }
  void Close() override;
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  // While selecting, while a file's diff holds the capture, or while a bar is dragged.
  bool OwnsPointerCapture() override;
  // "text" while selecting; over a file's diff that diff decides (pointer_shape.cpp).
  std::string PointerShapeAt(int64_t x, int64_t y) override;

  // Rebuilding (rows.cpp). rebuildRows keeps a selection inside a file's diff.
  void rebuildRows();
  void buildRows();
  std::shared_ptr<DiffEditorWidget> fileView(CommitDetailFile& f);
  // The file's diff view, made and configured on first need (drawing, pointer, keys,
  // navigation): rows are built from the file's diff alone. Null outside Files.
  DiffEditorWidget* ensureFileView(int64_t index);
  void applyViewOptions();
  void applyViewOptions(DiffEditorWidget& v) const;
  void clearAllSelections();
  void clampScroll();

  // Message rows (message.cpp).
  // The cached rows; valid until the next call.
  const std::vector<commitDetailRow>& buildMessageRows();
  std::vector<commitDetailVisualRow> messageVisualRows(int64_t rowIndex, int64_t width,
                                                       const markdown::Line& line) const;
  void renderMarkdownRow(widgets::Surface& s, int64_t rowIndex, int64_t y, int64_t width, const commitDetailRow& row,
                         const commitDetailVisualRow& vr) const;
  int64_t horizontalLimit(int64_t viewW) const;
  int64_t messageWidth(int64_t width) const;

  // Summary and counts (stats.cpp).
  std::string summaryText() const;
  void renderSummary(widgets::Surface& s, int64_t y, int64_t width) const;
  void renderFileStats(widgets::Surface& s, const CommitDetailFile& f, int64_t start, int64_t y, int64_t right,
                       const std::string& heading, term::Style background) const;

  // Screen rows and drawing (render.cpp).
  // Settles the text area and the bars in at most three passes.
  commitDetailLayout layout(int64_t width, int64_t height);
  std::vector<commitDetailVisualRow> buildVisualRows(int64_t width);
  // Screen rows for the last layout width (the widget's own before the first layout).
  void ensureVisualRows();
  void drawTextRow(widgets::Surface& s, int64_t x, int64_t y, int64_t width, std::string_view text,
                   term::Style style, term::Style bg, bool bold, int64_t first, int64_t rowIndex) const;
  void drawStaticText(widgets::Surface& s, int64_t x, int64_t y, int64_t width, std::string_view text,
                      term::Style style, term::Style bg, bool bold) const;
  void renderRow(widgets::Surface& s, int64_t rowIndex, int64_t y, int64_t W, const commitDetailVisualRow& vr);
  void renderMessageHeader(widgets::Surface& s, int64_t y, int64_t W, const std::string& title);
  void renderHeading(widgets::Surface& s, int64_t rowIndex, int64_t y, int64_t W, const commitDetailRow& row,
                     const commitDetailVisualRow& vr);
  void renderStickyHeading(widgets::Surface& s, int64_t W);
  void renderHorizontalScrollbars(widgets::Surface& s, int64_t W, int64_t H);
  // The file whose heading the sticky row shows for this screen row; -1 none.
  int64_t stickyFileAt(int64_t screenRow) const;
  bool allFilesCollapsed() const;

  // Keyboard disclosure (keyboard.cpp).
  std::vector<detailDisclosureRow> disclosureRows();
  bool handleDisclosureKey(const tui::KeyEvent& k);
  void activateDisclosure(const detailDisclosure& d);
  // Negative file index: the header control.
  bool disclosureFocused(int64_t fileIndex, int64_t gap) const;
  void reconcileDisclosure();
  void reconcileDisclosure(const std::vector<detailDisclosureRow>& ctrls);

  // Pointer, selection and hunks (events.cpp, hunks.cpp).
  // The file whose diff lies under an absolute point of the last frame.
  std::pair<int64_t, bool> fileAt(int64_t x, int64_t y) const;
  // The disclosure control under an absolute point: header label, sticky heading,
  // heading or collapsed gap, in that order.
  commitDetailHit controlAt(int64_t x, int64_t y) const;
  std::optional<diffSelPos> screenToSelection(int64_t x, int64_t y) const;
  bool selectWordAt(int64_t line, int64_t col);
  std::string SelectedText();
  std::string CopySelection();
  void ClearSelection() { clearAllSelections(); }
  std::vector<DiffHunk> Hunks();
  int64_t HunkAt(int64_t file, int64_t row);
  std::pair<int64_t, int64_t> ViewportFileAndRow();
  int64_t diffRowAt(int64_t screenRow);
  base::Error GoToHunk(int64_t n);
  void scrollToFileHunk(int64_t file, int64_t row);

  // Drawing counters for tests: row builds since creation.
  int64_t rowBuilds = 0;
  int64_t messageRenders = 0;

 private:
  struct currentChangesSelection {
    std::string key;
    capturedDiffSelection sel;
  };
  std::optional<currentChangesSelection> captureCurrentChangesSelection();
  bool restoreCurrentChangesSelection(const currentChangesSelection& c);
  void applyMode(DiffMode m);
  void applyWrapMode(DiffWrapMode w);
  void applyContextMode(DiffContextMode c);
  void afterModeChange();
  void releaseCapture();
  void afterCollapseChange();
  void fixCollapsedLength();
  widgets::EventResult handlePointer(const tui::MouseEvent& m);
  bool updateHoveredGap(int64_t file, bool onDiff, int64_t x, int64_t y);
  std::pair<std::string_view, bool> rowText(int64_t i) const;
  // Makes the view of a diff row under an absolute point that no draw has made yet.
  void ensureViewAt(int64_t x, int64_t y);
};

// The text as is when it fits the width, else "…" and its longest tail that does.
std::string truncateCommitDetailPath(std::string_view text, int64_t width);

std::shared_ptr<CommitDetailWidget> NewCommitDetailWidget(const std::string& dir, const std::string& ref,
                                                          const std::string& shortName, bool syntaxHighlight);
std::shared_ptr<CommitDetailWidget> NewCurrentChangesWidget(const std::string& dir, bool syntaxHighlight);

// Applies an answer to a full-content request; false when it was dropped.
bool AnswerFileContext(const CommitDetailContextRequest& req, DiffEditorWidget::LinesPtr oldLines,
                       DiffEditorWidget::LinesPtr newLines, CommitDetailContentKind kind,
                       const std::string& errorText);

// The file with its parsed diff and both line lists, its full content loaded.
CommitDetailFile CommitDetailFileWithContent(CommitDetailFile f, diff::FileDiff parsed, buffer::LineList oldLines,
                                             buffer::LineList newLines);

// Heading text: the shown path (old → new for a rename), with the badge and state for a
// file with a stage.
std::string commitDetailFileHeading(const CommitDetailFile& f);
// The path unchanged when every character is graphic, else quoted.
std::string displayCommitDetailPath(const std::string& path);

// "{count} file" / "{count} files".
std::string fileCountLabel(int64_t n);
// ("+12", "−4") with U+2212 for the minus.
std::pair<std::string, std::string> statsLabels(int64_t added, int64_t removed);
}  // namespace zuv::ui
