// The editor area: open documents as tabs over one tab strip and one shared editor
// pane, re-pointed at the active tab's document state on every synchronisation.
// UI loop only; no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "core/buffer/buffer.h"
#include "core/cursor/cursor.h"
#include "core/diff/diff.h"
#include "core/diff/unified.h"
#include "core/fold/fold.h"
#include "core/multicursor/multicursor.h"
#include "core/selection/selection.h"
#include "core/undo/undo_stack.h"
#include "term/style.h"
#include "config/editorconfig.h"
#include "ui/group/decorations.h"
#include "ui/group/save_target.h"
#include "ui/diffview/surfaces.h"
#include "ui/group/tab_strip.h"
#include "ui/pane/editor_pane.h"
#include "ui/panels/content.h"
#include "ui/panels/search_source.h"
#include "ui/workbench/capabilities.h"
#include "view/view.h"

namespace zuv::asynctask {
template <class T>
class Task;
}  // namespace zuv::asynctask
namespace zuv::base {
class WorkerGroup;
}  // namespace zuv::base

namespace zuv::ui {

// Views of their own modules; the group hands them out by tab.
class DiffEditorWidget;
class CommitDetailWidget;
class TerminalTabWidget;
class AutocompleteWidget;
class HoverWidget;
class SignatureHelpWidget;
class ImageViewWidget;

// Optional operations of a content widget, found with dynamic_cast (ContentCloser and
// the view contracts: ui/panels/content.h).
class TabIconProvider {
 public:
  virtual ~TabIconProvider() = default;
  virtual std::string TabIcon(const std::string& variant) = 0;
};

// One open tab. A text tab has a document and no content widget; a content tab the
// reverse. The document state is shared with the pane while the tab is active.
struct editorTab {
  std::string ID;
  std::string FilePath;
  std::string PluginKey;
  std::string IconPath;
  std::string Title;
  std::shared_ptr<buffer::Buffer> Buf;
  std::shared_ptr<cursor::Cursor> Cur;
  std::shared_ptr<view::Viewport> Vp;
  std::shared_ptr<undo::UndoStack> Undo;
  std::shared_ptr<selection::Selection> Sel;
  std::shared_ptr<autoClosingState> autoClosing;
  std::shared_ptr<multicursor::MultiCursor> Multi;
  std::shared_ptr<PaneHighlighter> Highlighter;
  std::vector<Diagnostic> Diagnostics;
  std::shared_ptr<fold::State> Folds;
  int64_t TabSize = 0;  // 0 keeps the pane's width
  bool UseTabs = false;
  std::shared_ptr<widgets::Widget> Content;
  bool Preview = false;
  bool Virtual = false;
  bool Placeholder = false;
  std::vector<diff::LineChangeKind> LineChanges;
  bool ReadOnly = false;
  std::string LanguageSelection;
  std::string DetectedLanguage;
  // Inline diff view of a text tab; none until diff views exist.
  std::shared_ptr<widgets::Widget> Diff;
  std::shared_ptr<DiffOverlay> Annotations;

  bool IsText() const { return !Content && Buf; }
};

// One open text document as handed to the language services.
struct OpenDocument {
  std::string Path;
  std::string Language;
  std::string Text;  // lines joined with "\n"; empty in the path-only list
  friend bool operator==(const OpenDocument&, const OpenDocument&) = default;
};

// A tab's path and whether its document has unsaved changes.
struct TabInfoResult {
  std::string Path;
  bool Dirty = false;
  friend bool operator==(const TabInfoResult&, const TabInfoResult&) = default;
};

// A remembered closed file tab.
struct closedTab {
  std::string path;
  int64_t line = 0;
  int64_t col = 0;
  friend bool operator==(const closedTab&, const closedTab&) = default;
};

// The group's one find session: the query, and the document and version the pane's
// matches were computed for.
struct findSession {
  std::string query;  // empty: no search
  SearchOptions options;
  uint64_t matchesBuffer = 0;  // document id; 0 when set without a text tab
  uint64_t matchesVersion = 0;
  int64_t activeMatch = -1;  // −1: no match chosen yet
};

// A text position under a screen cell and the word there.
struct PositionResult {
  int64_t Line = 0;
  int64_t Col = 0;
  std::string Word;
  bool OK = false;
  friend bool operator==(const PositionResult&, const PositionResult&) = default;
};

// The active selection, start before end.
struct SelectionRange {
  bool Active = false;
  int64_t StartLine = 0;
  int64_t StartCol = 0;
  int64_t EndLine = 0;
  int64_t EndCol = 0;
  friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

inline constexpr size_t kMaxClosedTabs = 20;
// Documents longer than this get no bracket colours.
inline constexpr int64_t kBracketColorMaxLines = 10000;

class EditorGroupWidget : public BaseWidget,
                          public widgets::FocusableWidget,
                          public widgets::PointerCaptureOwner,
                          public widgets::PointerCaptureCanceler,
                          public widgets::PointerInteractionInvalidator,
                          public widgets::PointerCaptureInvalidationSetter,
                          public widgets::CursorPositioner,
                          public widgets::PointerShaper,
                          public RawKeyConsumer {
 public:
  std::shared_ptr<TabStrip> TabBar;
  std::shared_ptr<EditorPaneWidget> Editor;

  std::vector<editorTab> tabs;
  uint64_t nextTabIdentity = 0;
  // The identities found distinct, in tab order: a frame whose tabs still carry them
  // compares them, and tabs after the first that changed are checked alone.
  std::vector<std::string> knownTabIds_;
  std::unordered_set<std::string> knownTabIdSet_;
  uint64_t tabIdentityChecks = 0;  // tabs checked against the others; read by tests
  int active = 0;
  std::string lastDocumentPath;
  int pinnedCount = 0;
  std::vector<closedTab> closedTabs;  // oldest first

  // Settings copied in by the owner.
  int64_t TabSize = 0;
  bool LineNumbers = false;
  std::string GutterStyle;
  term::BorderSet Borders{};
  bool PreviewTabs = true;
  bool DiffSignsColor = true;
  bool DiffGutterHighlight = true;
  int64_t MarkdownMaxWidth = 80;
  bool SyntaxHighlight = true;
  bool BracketPairColorization = false;
  std::vector<term::Style> BracketColorStyles;
  bool InsertFinalNewline = false;
  bool ShowTrailingNewline = false;
  bool TrimTrailingWhitespace = false;
  bool UndoDeleteCursorStart = false;
  bool InsertSpaces = true;
  std::string Icons;  // icon variant handed to content widgets' tab icons
  // Which of Ctrl and Meta acts as Ctrl; shared with the root, which owns it.
  std::shared_ptr<const uint16_t> ControlModifiers;
  // Links in the panes (editor_group_links.cpp): the fallback folder for relative
  // file links, the openers, hover tracking and the file-link resolver.
  std::function<std::string()> LinkWorkDir;
  std::function<void(const std::string& url)> OnOpenURL;
  std::function<void(const std::string& path, int64_t line, int64_t col)> OnOpenFileLink;
  std::function<void(const std::shared_ptr<EditorPaneWidget>& pane)> OnLinkHover;
  FileLinkResolver ResolveFileLinks;
  // Gives a pane the group's link settings, relative links resolving beside path. The
  // hooks go to a pane as forwarders to the group's hooks of the moment, handed again
  // only when which of them are set changed; runs on every frame.
  void configurePaneLinks(EditorPaneWidget& pane, const std::string& path);
  // The group's own handle, set by NewEditorGroupWidget; the forwarders hold it.
  std::weak_ptr<EditorGroupWidget> self;
  std::string linkDirPath, linkDir;  // the last absolute path configured and its folder
  uint64_t linkHookSets = 0;         // panes handed forwarders; read by tests
  // The panes of the tab's diff view (inline or a diff tab) get the view's file; a
  // commit view gets the hook for the panes of its embedded diffs.
  void configureDiffLinks(const editorTab& t);
  // Drops the link hover of the shared pane and of the active diff view's panes.
  void clearPaneLinkHover();
  bool WordWrap = false;
  int64_t WordWrapColumn = 0;
  std::string WordWrapBreak = "word";  // "word" or "character"
  std::map<std::string, config::EditorLanguageOverride> LanguageOverrides;
  int64_t WordWrapMaxBytes = 0;  // files larger on disk never wrap; 0 or less: no limit
  // View settings every diff view follows (editor_group_diff.cpp).
  bool IndentGuides = false;
  ui::DiffMode DiffMode = ui::DiffMode::Split;
  DiffContextMode DiffContext = DiffContextMode::Compact;
  bool DiffWordWrap = false;
  bool DiffHighContrast = false;
  bool DiffCollapsedEmphasis = false;
  bool DiffScrollbarGitMarks = false;
  bool LegacyScrollbarGlyphs = false;
  bool DiffSigns = false;
  bool DiffColorGutterNumbers = false;
  char32_t ChevronCollapsed = 0;
  char32_t ChevronExpanded = 0;
  std::string ImageProtocol;
  int64_t ImageCellW = 0;
  int64_t ImageCellH = 0;
  std::function<void()> ImageRedraw;
  // Background decoding of pictures, set by the application (which joins it when its
  // loop ends); null decodes on the spot.
  std::shared_ptr<base::WorkerGroup> ImageWorkers;
  // Popups installed by the owner, each optional; drawn at the cursor, over the tab.
  std::shared_ptr<AutocompleteWidget> Autocomplete;
  std::shared_ptr<HoverWidget> Hover;
  std::shared_ptr<SignatureHelpWidget> SignatureHelp;

  // Highlighter for a language id; none for an id no grammar serves. Until the
  // highlighting module installs one, language choices give no highlighter.
  std::function<std::shared_ptr<PaneHighlighter>(const std::string& language)> HighlighterForLanguage;

  std::function<void(const std::string& path, const std::string& language, const buffer::LineList& lines)>
      OnFileOpen;
  std::function<void(const std::string& path, const std::string& language)> OnFileClose;
  std::function<void(const std::string& path)> OnContentTabClose;
  // Lets a plugin show a binary file its own way: a widget, or none to decline.
  std::function<std::shared_ptr<widgets::Widget>(const std::string& path, const std::string& head)> FileHandler;
  std::function<void(const std::string& path)> OnFileHandled;
  // A text file opened with copies of its earlier text that cut-off saves left beside
  // it (newest first); only looked for while set.
  std::function<void(const std::string& path, const std::vector<std::string>& copies)> OnSaveCopies;
  // Looks for such copies of every open text file (those opened before OnSaveCopies was set).
  void LookForSaveCopies();
  std::function<void()> OnEmpty;
  std::function<void()> OnActiveTabChange;
  // Asked before a document is written to path; an error refuses the save and is
  // reported like a failed write.
  std::function<base::Error(const buffer::Buffer& b, const std::string& path)> SaveGuard;
  std::function<void(const std::string& message)> OnError;
  std::function<void(const std::string& message)> OnNotify;
  std::function<void(const std::string& path, int64_t line, const std::string& text, char32_t icon,
                     term::Style style)>
      OnBookmarkChanged;
  std::function<bool(const std::string& path, int64_t line)> OnGutterClick;

  std::string EmptyStateID;
  // What the strip was last given and to which strip: syncTabs runs on every frame and
  // hands it the records only when what it shows changed. stripScratch_ is refilled in
  // place, so an unchanged frame allocates nothing.
  std::vector<StripTab> stripShown_, stripScratch_;
  std::weak_ptr<TabStrip> stripShownTo_;
  uint64_t stripSends = 0;  // times the strip was given its tabs; read by tests
  uint64_t stripFills = 0;  // strip rows filled; read by tests
  std::string lastActiveTabID;
  uint64_t lastActiveBuf = 0;  // document id; 0 for none
  // What the pane's last full binding to the active tab read. syncTabs runs on every
  // frame; while these stay the same the pane keeps its copy of the diagnostics, their
  // index by line, its bracket colours and its overlay's phantom rows. A tab's
  // Diagnostics and LineChanges are replaced only through recomputeDiagnostics and
  // SetLineChanges, which move the generations.
  struct paneBinding {
    std::string tab;         // tab identity
    uint64_t buf = 0;        // document id
    int64_t lines = 0;       // the diagnostics index stops at the last line
    uint64_t diags = 0;      // diagnosticsGen
    uint64_t marks = 0;      // lineChangesGen
    uint64_t paneMarks = 0;  // the pane's marks generation after binding
    friend bool operator==(const paneBinding&, const paneBinding&) = default;
  };
  paneBinding paneBound_;
  uint64_t diagnosticsGen = 0;
  uint64_t lineChangesGen = 0;
  uint64_t paneBinds = 0;  // full bindings of the pane; read by tests
  uint64_t paneHandleCopies = 0;  // handles syncTabs gave the pane; read by tests
  // Binds what paneBound_ covers when it changed; true when it did.
  bool bindPane(const editorTab& t);
  bool editorInDiff = false;
  std::vector<std::string> pendingNotify;
  bool focused = false;
  std::map<std::string, std::shared_ptr<BookmarkMap>> bookmarksByPath;
  std::string bookmarkSyncPath;
  // What each diagnostic and decoration source published, by source then path
  // (editor_group_decorations.cpp).
  std::map<std::string, std::map<std::string, std::vector<Diagnostic>>> diagSources;
  std::map<std::string, std::map<std::string, decoSource>> decoSources;
  std::function<void()> OnDiagnosticsChanged;

  // Fold ranges off the UI loop: FoldTask computes them (no delay), FoldDelay only
  // waits (150 ms) while edits go on. Without FoldTask they are computed on the spot.
  std::shared_ptr<asynctask::Task<std::vector<fold::Range>>> FoldTask;
  std::shared_ptr<asynctask::Task<bool>> FoldDelay;
  // The document (id; 0 for none) and fold generation last scheduled. Shared with the
  // tasks' apply functions, which may outlive the group.
  struct foldRecord {
    uint64_t foldBuf = 0;
    long long foldGen = 0;
  };
  std::shared_ptr<foldRecord> foldSched = std::make_shared<foldRecord>();
  void scheduleFolds();

  // Widget contract.
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  void Render(widgets::Surface& s) override;
  void renderPopups(widgets::Surface& s);
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override;
  bool OwnsPointerCapture() override;
  bool CancelPointerCapture() override;
  bool InvalidatePointerInteraction() override;
  void SetPointerCaptureInvalidated(std::function<void()> cb) override;
  bool contentOwnsPointerCapture();
  widgets::Rect ContentRect() const;
  // A tab gesture's shape first, then the strip's, then the active tab's view
  // (editor_group_pointer.cpp).
  std::string PointerShapeAt(int64_t x, int64_t y) override;

  // Accessors.
  editorTab* activeTab();
  bool IsActiveTabPinned() const { return active < pinnedCount; }
  std::shared_ptr<buffer::Buffer> ActiveBuffer();
  std::string ActiveFilePath();
  std::string ActiveLanguage();
  std::string ActiveLanguageSelection();
  std::shared_ptr<undo::UndoStack> newUndoStack() const;
  bool isUntouchedPlaceholder(const editorTab& t) const;
  editorTab placeholderTab() const;
  int TabCount() const { return static_cast<int>(tabs.size()); }

  // Language and highlighting.
  void SetActiveLanguage(const std::string& language);
  std::shared_ptr<PaneHighlighter> tabHighlighter(const editorTab& t);
  void rebuildHighlighter(editorTab& t);

  // Reporting.
  void reportError(const std::string& message);
  void notify(const std::string& message);
  void FlushNotifications();

  // Pinning and moving.
  void CommitActiveTab();
  void TogglePinTab();
  int NormalizeTabMoveTarget(int from, int to) const;
  bool MoveTab(int from, int to);
  bool CanMoveActiveTab(int delta) const;
  bool MoveActiveTab(int delta);

  // Synchronisation.
  void ensureTabIdentities();
  void syncTabs();
  void fillStripTab(StripTab& r, size_t i);
  void showStrip();
  EditorPaneWidget* keyEditor();
  EditorPaneWidget* editableKeyEditor();

  // Switching.
  void SwitchTab(int index);
  void NextTab();
  void PrevTab();
  bool SwitchToTabByPath(const std::string& path);
  std::shared_ptr<widgets::Widget> activeContent();
  void focusActiveContent();
  void refocusAfterClose(const std::shared_ptr<widgets::Widget>& before);
  void afterTabsRemoved(const std::shared_ptr<widgets::Widget>& before);
  void saveMultiState();

  // Closing.
  void CloseTab();
  void CloseOtherTabs();
  void CloseOtherSaved();
  void CloseAllTabs();
  void CloseAllSaved();
  bool HasDirtyOtherTabs() const;
  bool HasDirtyTabs() const;
  void notifyContentTabClose(editorTab& t);
  void notifyEmpty();

  // Reopening.
  void rememberClosed(const editorTab& t);
  bool HasClosedTabs() const { return !closedTabs.empty(); }
  bool ReopenClosedTab();

  // Opening (editor_group_open.cpp).
  base::Error OpenFile(const std::string& path);
  // Many files opened one after another (the command line, a forwarded request):
  // between these two calls OpenFile finds open tabs through an index of their paths,
  // and the strip, the tab identities and OnActiveTabChange wait for the end, so each
  // file costs the same however many tabs are open. Calls nest.
  void BeginOpenBatch();
  void EndOpenBatch();
  // Room for this many more tabs at once, in the tabs and what follows them: a long
  // run of opens then never moves or rehashes every open tab in one of its slices.
  void ReserveTabs(size_t more);
  bool InOpenBatch() const { return openBatch_.depth > 0; }
  // The first tab of the path, or -1.
  int findTab(const std::string& path);
  struct openBatch {
    int depth = 0;
    std::unordered_map<std::string, size_t> index;  // path to its first tab
    std::vector<std::string> paths;                 // the tabs' paths the index holds
    size_t indexed = SIZE_MAX;                      // tab count the index was built for
    // The index outlives a batch (forwarded files open a batch per slice), so the next
    // batch compares the tabs' paths with those it holds before trusting a miss.
    bool checked = false;
    uint64_t builds = 0;                            // read by tests
  };
  openBatch openBatch_;
  void indexTabs();
  // Drops an index kept from an earlier batch when a tab's path is not the one it holds.
  void checkIndex();
  // The tab just appended joins an index that was up to date without it.
  void indexAppended();
  void RetryFileHandlers();
  void ShowBinaryCard(const std::string& path);
  void openContentFileTab(const std::string& path, std::shared_ptr<widgets::Widget> w);
  // The group's image settings, given to an image view on open and reopen.
  void applyImagePrefs(ImageViewWidget& v);
  void reapplyImagePrefs();
  void replaceContent(int index, std::shared_ptr<widgets::Widget> w);
  bool canReplaceTab();
  void fileHandled(const std::string& path);
  // Sets the document's on-save rules from the settings and the path's
  // editor-configuration rules; returns those rules.
  config::EditorConfig applySaveSettings(buffer::Buffer& buf, const std::string& path) const;

  // Saving (editor_group_save.cpp).
  bool Save();
  bool SaveAs(const std::string& path);
  base::Result<std::vector<int>> SaveAsTargets(const std::string& path);
  void applySaveCleanups(editorTab& t);
  void movePathState(const std::string& from, const std::string& to);
  // File-system queries of the save-destination comparison; tests put a fake here.
  std::shared_ptr<SaveFS> FS = RealSaveFS();

  // Untitled documents (editor_group_untitled.cpp).
  void NewFile();
  void NewFileFromText(std::string_view text);
  std::string nextUntitledName() const;

  // Keyed content tabs, reloading and queries (editor_group_plugin.cpp).
  void OpenPluginTab(const std::string& key, const std::string& title, std::shared_ptr<widgets::Widget> w);
  bool ClosePluginTab(const std::string& key);
  bool FocusPluginTab(const std::string& key);
  std::string PluginTabKey(int index) const;
  void applyFileIconMode(widgets::Widget* w);
  bool ReloadFile(const std::string& path);
  void clampCursor(editorTab& t);
  // The cursor, selection anchor and every extra cursor, into the document.
  void clampPositions(editorTab& t);
  std::vector<std::string> OpenFilePaths() const;
  std::shared_ptr<buffer::Buffer> BufferForPath(const std::string& path) const;
  bool IsDirtyPath(const std::string& path) const;
  bool IsEditorActive();
  bool IsActiveVirtual();
  bool IsActiveReadOnly();
  std::shared_ptr<widgets::Widget> TabContent(int index) const;
  std::string RecentDocumentPath();

  // Diff tabs and the view settings (editor_group_diff.cpp). The setters store the
  // value, then pass it to every open view offering the setting.
  void OpenDiffTab(const std::string& key, const std::string& title, const std::string& path, diff::FileDiff fd,
                   std::shared_ptr<const buffer::LineList> oldLines, std::shared_ptr<const buffer::LineList> newLines,
                   bool fullFile);
  void OpenDiff(const std::string& path, diff::FileDiff fd);
  // Inline diffs of text tabs (editor_group_inline.cpp): the shared pane shown through
  // a live diff view against the base lines. Silent when the path has no text tab.
  bool EnableInlineDiff(const std::string& path, std::shared_ptr<const buffer::LineList> base);
  void SetInlineDiff(const std::string& path, std::shared_ptr<const buffer::LineList> base,
                     std::vector<diff::DiffLine> rows, uint64_t version, std::shared_ptr<const buffer::LineList> snapshot);
  void DisableInlineDiff(const std::string& path);
  // The active text tab's inline diff view; none otherwise.
  std::shared_ptr<DiffEditorWidget> activeInlineDiff();
  bool IsInlineDiffPath(const std::string& path) const;
  bool IsInlineDiffActive();
  // Change marks of the path's text tab; the pane's too while that tab is active.
  void SetLineChanges(const std::string& path, std::vector<diff::LineChangeKind> marks);
  void ApplyDiffDefaults(DiffModeSurface* s);
  // A commit view's message width (editor_group_commit.cpp).
  void applyCommitViewDefaults(DiffModeSurface* s);
  // Each tab's view, then its inline diff, in strip order.
  std::vector<DiffModeSurface*> diffSurfaces() const;
  void SetIndentGuides(bool on);
  void SetDiffDefaults(ui::DiffMode mode, DiffContextMode context, bool wrap);
  void SetDiffHighContrast(bool on);
  void SetDiffCollapsedEmphasis(bool on);
  void SetDiffSigns(bool on);
  void SetDiffSignsColor(bool on);
  void SetDiffGutterHighlight(bool on);
  void SetDiffColorGutterNumbers(bool on);
  void SetDiffScrollMarks(bool marks, bool legacyGlyphs);
  void SetChevrons(char32_t collapsed, char32_t expanded);
  // The group's and its tab strip's frame characters.
  void SetBorders(const term::BorderSet& borders);
  void SetMarkdownMaxWidth(int64_t width);
  void SetFileIconMode(const std::string& mode);
  void SetImageProtocol(const std::string& protocol);
  void SetImageCellSize(int64_t w, int64_t h);
  void SetImageRedraw(std::function<void()> redraw);
  void ApplyUndoDeleteCursorStart(bool on);

  // Tab and document queries, tab width (editor_group_queries.cpp).
  std::vector<OpenDocument> OpenDocuments() const;
  std::vector<OpenDocument> OpenFiles() const;
  bool IsActiveEditableFile(const std::string& path);
  std::shared_ptr<cursor::Cursor> ActiveCursor();
  int ActiveTabIndex() const { return active; }
  TabInfoResult TabInfo(int index) const;
  bool IsTabUnnamed(int index) const;
  bool WantsRawKeys() override;
  widgets::CursorPos CursorPosition() override;
  void SetTabSize(int64_t size);
  void SetUseTabs(bool useTabs);
  std::shared_ptr<TextSelectionContent> ActiveTextSelection();
  std::shared_ptr<DiffModeSurface> ActiveDiffModeSurface();
  std::shared_ptr<DiffContextSurface> ActiveDiffContextSurface();
  // Views by kind; terminal views: none until they can be shown in a tab.
  std::shared_ptr<DiffEditorWidget> ActiveDiffWidget();
  std::shared_ptr<CommitDetailWidget> ActiveCommitDetailWidget();
  std::shared_ptr<CommitDetailWidget> ActiveCurrentChangesWidget();
  std::shared_ptr<TerminalTabWidget> ActiveTerminalTab();
  std::shared_ptr<DiffEditorWidget> DiffWidgetByTab(const std::string& key);
  std::shared_ptr<CommitDetailWidget> CommitDetailWidgetByTab(const std::string& key);
  std::shared_ptr<CommitDetailWidget> CurrentChangesWidgetByTab(const std::string& key);
  // One search source per diff tab: the tab key, its icon path (else the diff's file
  // path) and one text per diff row.
  std::vector<DiffSearchSource> DiffTabSources();

  // Diagnostic and decoration sources (editor_group_decorations.cpp). An empty list
  // removes what the source said about the path; other sources are never disturbed.
  void SetDiagnosticsSource(const std::string& source, const std::string& path, std::vector<Diagnostic> diags);
  void ClearDiagnosticsSource(const std::string& source);
  // Hands the path's merged diagnostics to its first tab (and the pane when active).
  void recomputeDiagnostics(const std::string& path);
  std::map<std::string, std::vector<Diagnostic>> DiagnosticsByPath() const;
  std::vector<Diagnostic> DiagnosticsForSource(const std::string& source, const std::string& path) const;
  void SetDecorations(const std::string& source, const std::string& path, std::vector<Decoration> decorations);
  void ClearDecorationsSource(const std::string& source);
  void catchUpDecorations(const std::string& path);
  void applyDecorations(const std::string& path);
  // The sources of the path merged in name order into one annotation overlay bound to
  // doc; none when no source has anything for it. Sources that lost track of the
  // document's edits are dropped here.
  std::shared_ptr<DiffOverlay> mergedDecorations(const std::string& path, const std::shared_ptr<buffer::Buffer>& doc,
                                                 int64_t tabSize);
  std::shared_ptr<DiffOverlay> bindDecorations(decoSource& entry, const std::shared_ptr<buffer::Buffer>& doc,
                                               int64_t tabSize);
  // The first text tab showing the path; −1 for none.
  int tabIndexByPath(const std::string& path) const;


  // Renames, highlighter refresh, word wrap, read-only tabs (editor_group_rename.cpp).
  bool RenamePath(const std::string& from, const std::string& to);
  void RefreshHighlighters();
  struct WrapChoice {
    bool Wrap = false;
    int64_t Column = 0;
    bool Words = true;  // break at word boundaries rather than at any character
    friend bool operator==(const WrapChoice&, const WrapChoice&) = default;
  };
  WrapChoice tabWordWrap(const editorTab* t) const;
  void ApplyFileWordWrap();
  void OpenFileReadOnly(const std::string& path, const std::string& title);
  void OpenBufferReadOnly(const std::string& title, const std::string& path, const std::vector<std::string>& lines);

  // Find and replace in the active document (editor_group_find.cpp).
  findSession find;
  void SetFindSearch(const std::string& query, HitList matches, SearchOptions options);
  void SetSearch(const std::string& query, SearchOptions options, HitList matches);
  void applySearch(const std::string& query, SearchOptions options, HitList matches);
  void SetSearchActive(int64_t index);
  void FindNext();
  void FindPrev();
  // True when the search moved over to another document.
  bool refreshFindSearch();
  void ReplaceMatch(const FindMatch& m, const std::string& replacement);
  // One pass over the document and one edit: every line holding matches is made anew,
  // the others keep their handles.
  void ReplaceAll(const std::string& query, const std::string& replacement, SearchOptions options);
  // The hits of the query the last ReplaceAll replaced, in the text it left, while the
  // active document is still that text: found on the lines it made alone, since no
  // other line held a hit or changed. None otherwise.
  std::optional<HitList> HitsAfterReplaceAll(const std::string& query, SearchOptions options) const;
  struct replacedHits {
    uint64_t buf = 0;
    uint64_t version = 0;
    std::string query;
    SearchOptions options;
    HitList hits;
  };
  replacedHits replaced;
  // One undo step replacing the matches (in document order); the cursor ends after the first.
  void replaceMatches(const std::vector<FindMatch>& matches, const std::string& replacement);
  void ClearSearch();
  void clearSearchState();

  // Editing commands, cursor placement and clipboard (editor_group_edit.cpp). Lines
  // and columns of PlaceCursor, GoToLine and GoToLineCol are 1-based.
  void Undo();
  void Redo();
  void SelectAll();
  void MoveLineUp();
  void MoveLineDown();
  void DuplicateLine();
  void DeleteLine();
  void JoinLines();
  void InsertLineBelow();
  void InsertLineAbove();
  void ToggleLineComment();
  void SortLinesAsc();
  void SortLinesDesc();
  void ReverseLines();
  void UniqueLines();
  void TrimTrailingWhitespaceLines();
  void DeleteWordLeft();
  void DeleteWordRight();
  void UpperCase();
  void LowerCase();
  void TitleCase();
  void MoveToFileEdge(bool end, bool extend);
  void MoveToLineEdge(bool end, bool extend);
  void MoveWordLeft(bool extend);
  void MoveWordRight(bool extend);
  void GoToMatchingBracket();
  void ScrollLines(int64_t n);
  void ScrollViewportLines(int64_t n);
  void ScrollHalfPage(int64_t direction);
  void addCursorVertical(int64_t direction);
  void AddCursorAbove() { addCursorVertical(-1); }
  void AddCursorBelow() { addCursorVertical(1); }
  void SelectNextOccurrence();
  void SelectAllOccurrences();
  void UndoLastCursor();
  void SplitSelectionToLines();
  void CollapseMultiCursor();
  // 0-based; a position outside the document is clamped into it.
  void AddCursor(int64_t line, int64_t col);
  void Copy();
  void Cut();
  void Paste();
  void PasteText(std::string_view text);
  std::string SelectedText();
  bool PlaceCursor(int64_t line, int64_t col);
  void GoToLine(int64_t line);
  void GoToLineCol(int64_t line, int64_t col);
  void ScrollToCursor();
  PositionResult PositionAt(int64_t x, int64_t y);
  SelectionRange ActiveSelection();
  std::string ActiveFileName();
  // A text tab over a loaded document, with the group's defaults.
  editorTab newTextTab(const std::string& path, std::shared_ptr<buffer::Buffer> buf) const;

 private:
  std::function<void()> captureInvalidated_;
  void closeWhere(const std::function<bool(size_t i, const editorTab&)>& closes);
};

// Where a path goes when from moves to to (itself or something under it); none when
// it stays.
std::optional<std::string> mapPath(const std::string& p, const std::string& from, const std::string& to);

// Expands every collapsed fold of the pane hiding the line.
void expandFoldsHiding(EditorPaneWidget& p, int64_t line);

// The message for a failed write of path: the message key's text with path as
// pathField, or "Cannot save {path}: not a regular file" when a device, FIFO or folder
// is in the file's place.
std::string saveFailedMessage(const char* key, const char* pathField, const std::string& path,
                              const base::Error& err);

// The error to report for a file card: its error text as "Cannot open {path}: …".
base::Error contentFileError(const std::string& path, const widgets::Widget* w);
// The tab shows a picture or a binary card.
bool isFileViewerTab(const editorTab& t);
std::string contentPluginKey(widgets::Widget* w);

// A group holding one placeholder tab.
std::shared_ptr<EditorGroupWidget> NewEditorGroupWidget(const term::BorderSet& borders, int64_t tabSize,
                                                        bool lineNumbers, const std::string& gutterStyle);

}  // namespace zuv::ui
