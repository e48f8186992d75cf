// The text-editing widget: one document's state (shared with the owner's tab record),
// the one path every edit takes (exec), and the once-per-event change notice.
// UI thread only; no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/timer.h"
#include "config/settings.h"
#include "core/buffer/buffer.h"
#include "core/cursor/cursor.h"
#include "core/diff/diff.h"
#include "core/fold/fold.h"
#include "core/multicursor/multicursor.h"
#include "core/selection/selection.h"
#include "core/undo/command.h"
#include "core/undo/undo_stack.h"
#include "term/style.h"
#include "ui/pane/auto_closing.h"
#include "ui/pane/brackets.h"
#include "ui/pane/diff_overlay.h"
#include "ui/pane/highlighter.h"
#include "ui/pane/hits_by_line.h"
#include "ui/pane/links.h"
#include "ui/pane/render_cells.h"
#include "ui/pane/row_layout.h"
#include "ui/pane/search_options.h"
#include "ui/pane/wrap.h"
#include "ui/surface/scrollbar.h"
#include "ui/surface/base.h"
#include "ui/surface/diagnostic.h"
#include "ui/surface/link_hover.h"
#include "view/view.h"

namespace zuv::ui {

// One drag auto-scroll tick carried through the UI loop: the generation the timer was
// armed with.
struct EditorDragAutoScrollTick {
  uint64_t Generation = 0;
};

struct Bookmark {
  char32_t Icon = 0;
  term::Style Style = 0;
  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};
using BookmarkMap = std::map<int64_t, Bookmark>;

// Documents at least this long get their fold ranges off the keystroke path.
inline constexpr int64_t kDeferredFoldLines = 50000;

class EditorPaneWidget : public BaseWidget,
                         public widgets::FocusableWidget,
                         public widgets::PointerCaptureOwner,
                         public widgets::PointerShaper,
                         public LinkHoverPane,
                         public std::enable_shared_from_this<EditorPaneWidget> {
 public:
  // Tab state: shared with the owner's tab record; re-pointed on every tab switch.
  std::shared_ptr<buffer::Buffer> Buf;
  std::shared_ptr<cursor::Cursor> Cursor;
  std::shared_ptr<view::Viewport> Viewport;
  std::shared_ptr<undo::UndoStack> Undo;  // may be absent: edits apply unrecorded
  std::shared_ptr<selection::Selection> Selection;
  std::shared_ptr<multicursor::MultiCursor> Multi;
  std::shared_ptr<PaneHighlighter> Highlighter;
  std::shared_ptr<fold::State> Folds;
  std::shared_ptr<ui::DiffOverlay> DiffOverlay;  // may be absent
  std::vector<Diagnostic> Diagnostics;
  std::vector<diff::LineChangeKind> LineChanges;  // replace through SetLineChanges
  std::shared_ptr<BookmarkMap> Bookmarks;

  // Options the owner sets from the settings.
  int64_t TabSize = 0;  // 0 or less: 4
  bool UseTabs = false;
  bool LineNumbers = false;
  bool IndentGuides = false;
  std::string GutterStyle;  // "minimal", "extended", else the default style
  bool LegacyScrollbarGlyphs = false;
  bool ScrollbarGitMarks = true;
  char32_t FoldChevronCollapsed = 0;
  char32_t FoldChevronExpanded = 0;
  bool WordWrap = false;
  int64_t WordWrapColumn = 0;
  bool WrapWords = false;
  bool AutoDedent = true;
  bool AutoIndent = true;
  config::AutoClosingSettings AutoClosing = config::DefaultAutoClosingSettings();
  bool BracketPairColorization = false;
  std::vector<term::Style> BracketColorStyles;
  bool ReadOnly = false;
  bool Passive = false;
  bool Embedded = false;
  bool NoWrapMargin = false;

  // Search shown in the pane.
  std::string SearchQuery;
  ui::SearchOptions SearchOptions;
  HitList SearchMatches;  // shared with the find bar that found them
  int64_t SearchActive = 0;
  HitsByLine searchByLine;
  std::map<int64_t, std::vector<int64_t>> diagByLine;

  int64_t CursorX = 0;
  int64_t CursorY = 0;
  bool hScrollPending = false;
  bool mouseDown = false;
  bool revealGapRow = false;
  int64_t maxWidthSeen = 0;
  int64_t diffNumDigits = 0;
  bool bracketColorDirty = true;
  uint64_t bracketGen = 0;
  bool gutterHover = false;  // the pointer is over the gutter: expanded folds show
  uint64_t lineChangesGen = 0;

  // Caches and scratch kept between frames.
  ui::bracketMatch bracketMatchCache;
  // Follows the document and styles by itself; bracketColorDirty colours it from the top.
  ui::bracketColoring bracketColors;
  ui::gitChangeIndex gitChanges;
  std::vector<screenCell> lineScratch;
  // The cells of lineScratch from here on are blanks (the last row laid out ends here).
  int64_t lineScratchEnd = 0;
  // A row's text cells, written to the surface in runs.
  std::vector<term::Cell> rowCells;
  std::vector<guideSpan> guideCache;  // one frame's blank-line guide widths
  Scrollbar scrollbar;
  HScrollbar hscrollbar;

  // Rows: phantom counts from the overlay, the rows of the last frame, and how many rows
  // of the top line's block are scrolled off (valid while topOffsetLine is the top line).
  PhantomMap phantoms;
  uint64_t phantomGen = 0;
  int64_t wrapCols = 0;  // an outside cap on the wrap width (diff views)
  std::vector<editorRow> rowMap;
  int64_t rowMapTop = 0;
  int64_t rowMapOffset = 0;
  int64_t topRowOffset = 0;
  int64_t topOffsetLine = 0;
  ui::wrapGoal wrapGoal;

  std::function<void()> OnChange;
  std::function<void(int64_t line, const std::string& action, const Bookmark& b)> OnBookmarkChange;
  std::function<bool(int64_t line)> OnGutterClick;

  bool bufferDirty = false;

  // Widget contract: keys go to handleKey (keys.cpp), mouse events to handleMouse.
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool f) override { focused_ = f; }
  bool OwnsPointerCapture() override { return mouseDown || scrollbar.dragging || hscrollbar.dragging; }
  // The pointer over the pane (pointer_shape.cpp): "text" over document text and during
  // a selecting drag, "pointer" on a link, "default" on gutter, scrollbars and rows
  // without text; empty outside.
  std::string PointerShapeAt(int64_t x, int64_t y) override;

  // The one edit path: applies the command, records it unless it did nothing, marks
  // the pane changed and refreshes folds when the line count moved.
  void exec(undo::CommandPtr cmd);
  void ExecCommand(undo::CommandPtr cmd) { exec(std::move(cmd)); }
  // Applies a command to the document; the auto-closing layer keeps its tracked pairs
  // in step here. A batch applies member by member.
  void applyAutoClosingEdit(undo::EditCommand& cmd);
  // Once per UI event: highlighter resync, then OnChange, only after an edit.
  void FlushOnChange();
  // Inside OnChange: the flushed edits came from keys typed into the pane, not from
  // undo, redo, a paste, a replacement, a server or a plugin.
  bool ChangeWasTyped() const { return flushedTyped_; }
  void refreshFolds();

  int64_t GutterWidth() const;
  int64_t tabSize() const { return TabSize > 0 ? TabSize : 4; }

  void RefreshSearch();
  void buildSearchIndex();
  void buildDiagIndex();

  void SetBookmark(int64_t line, char32_t icon, term::Style style);
  void RemoveBookmark(int64_t line);
  // Drops the entries of m on lines the document does not have, then adopts m.
  void SetAllBookmarks(std::shared_ptr<BookmarkMap> m);
  void ClearBookmarks();
  std::pair<Bookmark, bool> GetBookmark(int64_t line) const;
  BookmarkMap GetAllBookmarks() const;

  // Both give the byte of the caret's line where the selection was cut out: text put
  // there next must name that byte, since removing text next to stray bytes can join
  // them and move the columns after the cut. None without an active selection.
  std::optional<size_t> deleteSelection();
  // The byte of (line, col) as the text stands; none outside the document.
  std::optional<size_t> byteAt(int64_t line, int64_t col) const;
  void replaceSelection(std::vector<undo::CommandPtr> cmds);
  void pasteText(std::string_view text);
  void selectWord(int64_t line, int64_t col);
  void dedentForCloser();

  // Cursor line into the document, a negative column to 0.
  void clampCursor();
  // Cursor column at most the characters of its line.
  void clampCol();
  void InvalidateBracketColors() { bracketColorDirty = true; }

  // Attaches, replaces or removes the overlay; attaching binds it to the document.
  void SetDiffOverlay(std::shared_ptr<ui::DiffOverlay> o);
  // Keeps the overlay in step with the document, re-wrapping its notes when they moved;
  // false when it is stale (overlay_sync.cpp).
  bool syncDiffOverlay();
  // Adds delta filler rows above line, in the overlay and the phantom counts; cached
  // layouts that stay valid are patched from that line on, the others dropped.
  void addFillers(int64_t line, int64_t delta);
  // Brings the overlay and every cached layout of this document up to its version.
  void advanceLayouts();
  // Wraps the overlay's notes at the text width; attaches it again when they changed,
  // so the phantom counts follow.
  void rewrapNotes(int64_t width);
  // The layout for the current document, options and overlay at this wrap width. The
  // reference stays valid until the next call.
  ui::rowLayout& rowLayout(int64_t width);
  // The layout row drawn at this row of the text area.
  editorRow rowAt(int64_t row);
  // Moves the cursor by screen rows under wrap, keeping the display column across
  // short rows while the cursor stays where the last such move left it.
  void moveCursorWrapped(int64_t delta);
  struct WrappedMove {
    int64_t Line = 0;
    int64_t Col = 0;
    int64_t X = 0;  // the display column used
  };
  // The pure computation of a move by delta rows; goal −1: the current display column.
  WrappedMove wrappedRowMove(int64_t line, int64_t col, int64_t delta, int64_t goal);
  int64_t topOffset() const { return Viewport && topOffsetLine == Viewport->TopLine ? topRowOffset : 0; }

  // Auto-closing pairs (auto_closing.cpp). The owner points autoClosing at the tab's
  // state and sets autoClosingPath and plainText on every tab switch.
  std::shared_ptr<autoClosingState> autoClosing;
  std::string autoClosingPath;
  bool plainText = false;
  bool autoClosingEnabled(char32_t r);
  std::shared_ptr<PaneHighlighter> autoClosingSyntax();
  // The closer typing r at the position inserts after it; 0 for none.
  char32_t autoClosingCloser(int64_t line, int64_t col, char32_t typed);
  void rememberAutoClosing(int64_t line, int64_t col, char32_t opener, char32_t closer);
  // The newest remembered pair whose closer is at the position; −1 for none.
  int64_t autoClosingPairAt(int64_t line, int64_t col);
  // Whether typing steps over a remembered closer there (the pair is then dropped).
  bool autoClosingSkip(int64_t line, int64_t col, char32_t typed);
  // Whether Backspace there deletes an empty remembered pair.
  bool autoClosingDelete(int64_t line, int64_t col);
  void syncAutoClosing();

  // Several cursors (multi_edit.cpp). While Multi exists, Cursor and Selection mirror
  // its primary cursor between operations.
  void ensureMulti();
  bool isMultiActive() const { return Multi && Multi->IsMulti(); }
  void syncToMulti();
  void syncFromMulti();
  // Moves the carets after cursor i as removing [start, end) requires.
  void adjustLaterCursors(int64_t i, int64_t startLine, int64_t startCol, int64_t endLine, int64_t endCol);
  // Carets after cursor i on the line at col or later move by delta columns.
  void shiftLaterCursors(int64_t i, int64_t line, int64_t col, int64_t delta);
  void multiExecRune(char32_t r);
  void multiExecTab();
  void multiExecBackspace();
  void multiExecDelete();
  void multiExecEnter();
  void multiMoveAll(const std::function<void(multicursor::CursorState&)>& move);
  void addCursorVertical(int64_t dir);
  void collapseMulti();
  void UndoLastCursor();

  // Whole-line operations (line_ops.cpp).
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
  struct LineSpan {
    int64_t Start = 0;
    int64_t End = 0;
    bool Present = false;
  };
  // The lines an active selection covers; one ending at column 0 of a later line
  // leaves that line out.
  LineSpan selectedLineRange() const;
  // The selected lines, else the whole document without a final empty line.
  std::pair<int64_t, int64_t> lineRange() const;
  std::vector<buffer::Line> copyLines(int64_t start, int64_t end) const;
  // Collapsed folds count for line moves only without wrap.
  bool hasFolds() const;
  void moveLineBlock(int dir);
  void moveLinesMulti(int dir);
  void collapseMultiForLineOp();
  // The line-comment marker for the document's language, and the closing one ("" for
  // most languages).
  std::string commentPrefix() const;
  std::string commentSuffix() const;

  // Occurrences, splitting a selection into lines, the multi-cursor clipboard
  // (occurrences.cpp).
  void SelectNextOccurrence();
  void SelectAllOccurrences();
  void SplitSelectionToLines();
  void normalizeClipboardCursors();
  // One piece per cursor: its selected text, or its whole line without a line end.
  std::vector<std::string> multiCopyPieces();
  void multiPasteText(std::string_view text);
  void multiCut();

  // Viewport scrolling and hidden lines (viewport.cpp). Rows are rows of the layout at
  // the viewport's width; the top row is TopLine's block start plus topOffset().
  //
  // The widest visible line seen since the last flushed edit (display columns).
  int64_t computeMaxLineWidth();
  // Display column of a column of an existing line, and a line's full width, answered
  // from the last walk when it was over the same version of the document: keeping the
  // cursor in view, drawing it and measuring the widest line each walk the line being
  // typed into on every key.
  int64_t lineVisualCol(int64_t line, int64_t col);
  int64_t lineWidthAt(int64_t line) { return lineVisualCol(line, INT64_MAX); }
  struct visualColMemo {
    uint64_t buf = 0, version = 0;
    int64_t line = -1, tab = 0, col = 0;
    int64_t v = 0;
    bool toEnd = false;  // the walk reached the line's end: v is also its full width
  };
  // The last walk to a column and the last to a line's end: typing before a line's end
  // asks for both on every key.
  visualColMemo visualMemo[2];
  uint64_t visualWalks = 0;  // walks the memo could not answer; for tests
  void clampLeftCol();
  // Scrolls as little as needed so that the range is visible (expanding a collapsed
  // fold hiding the line first); the start wins when the range is wider than the view.
  void scrollViewportToRange(int64_t line, int64_t startCol, int64_t endCol);
  void scrollViewportTo(int64_t line, int64_t col) { scrollViewportToRange(line, col, col); }
  void scrollViewport();
  void EnsureCursorVisible();
  // Expands the innermost collapsed fold hiding the line, and only that one.
  void ExpandFoldContaining(int64_t line);
  // Move the view by rows; the cursor stays.
  void scrollUp(int64_t n);
  void scrollDown(int64_t n);
  // Moves the cursor by rows and the view along with it.
  void ScrollRows(int64_t n);
  // Vertical cursor move keeping the goal display column across consecutive moves.
  void moveCursorLines(int64_t n);
  // First non-blank column, or column 0 when already there.
  void SmartHome();
  void skipHiddenLineDown();
  void skipHiddenLineUp();
  void skipFoldDown();
  void skipFoldUp();
  // For a line inside a hidden overlay range: (the line before the range, its last
  // line, true); else (line, line, false).
  std::tuple<int64_t, int64_t, bool> diffHiddenRange(int64_t line) const;
  int64_t topRow();
  void setTopRow(int64_t row);

  // Brackets and scroll marks (brackets.cpp).
  // The partner of the bracket under the cursor: (line, col, found); cached per cursor
  // position and bracketGen.
  std::tuple<int64_t, int64_t, bool> findMatchingBracket();
  std::tuple<int64_t, int64_t, bool> scanMatchingBracket() const;
  bool scanMatchingBracketAt(int64_t line, int64_t col, int64_t& outLine, int64_t& outCol) const;
  void GoToMatchingBracket();
  ui::bracketColorMap computeBracketColors() const;
  // Line i's change kind: from an overlay that does not annotate, else LineChanges.
  diff::LineChangeKind lineChangeSource(int64_t i) const;
  const ui::gitChangeIndex& gitChangeIndex();
  std::vector<ScrollMark> gitScrollMarks(ui::rowLayout& layout);
  void SetLineChanges(std::vector<diff::LineChangeKind> changes);

  // Drawing (render.cpp). Draws gutter, text, overlays of the text and scrollbars,
  // and records the rows drawn and the cursor's screen cell.
  void Render(widgets::Surface& s) override;
  // Lays one row of text out as cells (the scratch buffer, at least width long; read
  // only: its cells from lineScratchEnd on are blanks the next row does not clear).
  std::vector<screenCell>& renderLineSegmentToScreen(std::string_view seg, const std::vector<SyntaxSpan>& spans,
                                                     bool folded, int64_t firstCol, int64_t tab, int64_t left,
                                                     int64_t width, int64_t firstCell = 0);
  // A right-aligned number across the gutter (none for num ≤ 0).
  void drawGutterNumber(widgets::Surface& s, int64_t y, int64_t g, int64_t num, const term::Cell& tmpl) const;
  term::Style diagStyleAt(int64_t line, int64_t col) const;
  // The text width at total width w without scrollbars (the wrap width when wrapping).
  int64_t embeddedTextWidth(int64_t w) const;
  // The used text width for an available width t.
  int64_t wrapWidth(int64_t t) const;

  // Drawing a diff overlay's rows and gutters (diff_render.cpp). Coordinates are
  // pane-local; gw is the gutter width, w the text width.
  //
  // The forced text style of a line: (style, use it, over the whole row).
  std::tuple<term::Style, bool, bool> diffLineFg(int64_t line) const;
  term::Style diffLineBg(int64_t line) const;
  void renderDiffGutterRow(widgets::Surface& s, int64_t y, int64_t w, int64_t line, bool continuation);
  // Returns (number style, background, sign style).
  std::tuple<term::Style, term::Style, term::Style> renderEditorDiffGutter(widgets::Surface& s, int64_t y, int64_t w,
                                                                          int64_t number, diff::LineKind kind,
                                                                          term::Style ns);
  void renderGapRow(widgets::Surface& s, int64_t y, int64_t gw, int64_t w, int64_t line, std::string_view label);
  void renderPhantomRow(widgets::Surface& s, int64_t y, int64_t gw, int64_t w, ui::rowLayout& layout,
                        const editorRow& row);
  void renderNoteRow(widgets::Surface& s, int64_t y, int64_t gw, int64_t w, const NoteRow& note);

  // Word motion, line and document edges, case transforms (words.cpp).
  void MoveWordLeft(bool extend);
  void MoveWordRight(bool extend);
  void DeleteWordLeft();
  void DeleteWordRight();
  void MoveToLineEdge(bool end, bool extend);
  void MoveToFileEdge(bool end, bool extend);
  void UpperCase();
  void LowerCase();
  void TitleCase();
  // Replaces the selected text by transform(text) as one step; the selection then
  // covers the new text with the cursor at its end.
  void transformSelection(const std::function<std::string(std::string_view)>& transform);
  // With extend: an inactive selection starts at the cursor; without: it ends.
  void startOrExtendSelection(bool extend);

  // Mouse and drag auto-scroll (mouse.cpp); the scrollbars are above.
  // Milliseconds of a monotonic clock for click counting; the steady clock when unset.
  std::function<int64_t()> NowMillis;
  int64_t lastClickTime = std::numeric_limits<int64_t>::min() / 2;
  int64_t lastClickLine = 0;
  int64_t lastClickCol = 0;
  int clickCount = 0;  // 1, 2, 3; 0 after a triple click
  int64_t gutterHoverLine = 0;
  int64_t mouseDownX = 0;
  int64_t mouseDownY = 0;
  int64_t dragPointerX = 0;
  int64_t dragPointerY = 0;
  // Set by the application: posts an EditorDragAutoScrollTick to the UI loop. Called
  // on the timer's thread. Without it the timer is never armed.
  std::function<void(uint64_t generation)> PostDragAutoScrollTick;
  // Starts the one-shot timer; base::DefaultTimers() when unset (tests fake it).
  std::function<base::TimerHandle(std::chrono::nanoseconds, std::function<void()>)> AfterFunc;
  std::optional<base::TimerHandle> autoScrollTimer;
  uint64_t autoScrollGeneration = 0;
  widgets::EventResult handleMouse(const tui::MouseEvent& ev);
  std::pair<widgets::EventResult, bool> handleScrollbarMouse(const tui::MouseEvent& ev);
  // The document line of a screen row of the pane, ok only on its first text row.
  std::pair<int64_t, bool> gutterLineAt(int64_t row);
  // The text position under a cell, always inside the document.
  std::pair<int64_t, int64_t> mouseToPos(int64_t X, int64_t Y, int64_t W, int64_t H, int64_t x, int64_t y);
  // (line, col, on a character) for a cell over the text area.
  std::tuple<int64_t, int64_t, bool> TextPosAt(int64_t x, int64_t y);
  void updateDragAutoScroll(int64_t x, int64_t y);
  void cancelDragAutoScroll();
  // True when the tick extended the selection; stale generations do nothing.
  bool HandleDragAutoScrollTick(uint64_t generation);
  void extendDragSelection(int64_t x, int64_t y);
  int64_t nowMillis() const;
  widgets::EventResult releaseMouse(const tui::MouseEvent& ev, bool inGutter);

  // Links under the held link modifier (links.cpp). The owner sets these before each
  // frame where they changed; a link kind whose opener is unset is neither drawn nor
  // clickable.
  std::string LinkWorkDir;  // relative file links resolve against it
  std::shared_ptr<const uint16_t> ControlModifiers;  // absent or 0: Ctrl
  std::function<void(const std::string& url)> OnOpenURL;
  std::function<void(const std::string& path, int64_t line, int64_t col)> OnOpenFile;
  std::function<void(const std::shared_ptr<EditorPaneWidget>& pane)> OnLinkHover;
  FileLinkResolver ResolveFileLinks;
  // Whose forwarders the four hooks above are, and which of them were set (bit 0 the
  // URL opener, 1 the file opener, 2 the hover, 3 the resolver); the owner's to read.
  std::weak_ptr<const void> linkHooksFrom;
  uint8_t linkHooksSet = 0;
  editorLinks links;
  void observeLinkInput(const tui::Event& ev) override;
  void clearLinkHover() override;
  bool LinkHoverActive() override { return links.active; }
  bool LinkPressActive() override { return links.pressed; }
  // True when the event was a link press or a mouse event swallowed after one.
  bool handleLinkMouse(const tui::MouseEvent& ev);
  // Starts a frame's recording; true when cells are recorded and renderLinks runs.
  bool beginLinkFrame();
  // Records one drawn text cell at pane-local (x, y) for the link pass.
  void recordLinkCell(int64_t x, int64_t y, int64_t line, int64_t col, int64_t byteStart, int64_t byteEnd,
                      const term::Cell& cell, int64_t width);
  void renderLinks(widgets::Surface& s);
  // The links of a window, memoised; line columns.
  const std::vector<linkSpan>& linksForWindow(const editorLinkWindow& w);
  void resolveVisibleFileLinks();
  editorLinkFrame currentLinkFrame() const;
  bool linkMouseHeld(const tui::MouseEvent& ev) const;

  // Keyboard editing (keys.cpp).
  widgets::EventResult handleKey(const tui::KeyEvent& ev);
  void execEnter();
  void execBackspace();
  void execDelete();
  void execRune(char32_t r);
  // One tab, or the tab size in spaces.
  std::string indentUnit() const;
  // Before an edit on the header of a collapsed fold: expand it.
  void expandFoldAtCursor();
  // The per-cursor vertical steps of several cursors.
  void moveUpStep(multicursor::CursorState& c);
  void moveDownStep(multicursor::CursorState& c);
  void indentSelectedLines();
  void outdentSelectedLines();

 private:
  void applyOneAutoClosing(undo::EditCommand& cmd);
  // The multi-cursor edit frame: applies through the auto-closing layer and collects.
  void frameApply(std::vector<undo::CommandPtr>& list, undo::CommandPtr cmd);
  // Pushes the collected commands as one step, marks the pane changed, refreshes folds
  // when the line count moved.
  void frameFinish(std::vector<undo::CommandPtr>& list, int64_t linesBefore);
  // Removes cursor i's active selection; its caret goes to the start. Gives the byte
  // of the cut, as deleteSelection does.
  std::optional<size_t> removeCursorSelection(size_t i, std::vector<undo::CommandPtr>& list);
  // A deleting key at cursor i: true when it had a selection, now removed; otherwise its
  // line is clamped into the buffer for the edit.
  bool cutSelectionOrClamp(size_t i, std::vector<undo::CommandPtr>& list);
  // A deleting key at every cursor, last first: a selection is cut, otherwise del edits at
  // the cursor; the edits are one undo step and cursors that meet become one.
  void multiDeleteEach(
      const std::function<void(size_t i, multicursor::CursorState& c, std::vector<undo::CommandPtr>& list)>& del);
  bool validBookmarkLine(int64_t line) const { return Buf && line >= 0 && line < Buf->LineCount(); }
  void fireBookmarkChange(int64_t line, const std::string& action, const Bookmark& b);
  void pasteSingle(std::string_view text);
  // The visible-line list of folds (and hidden ranges) with a generation that changes
  // only when its contents do.
  std::pair<std::shared_ptr<const std::vector<int>>, uint64_t> foldVisible(const std::vector<int>& lines);
  bool focused_ = false;
  bool typedSinceFlush_ = false;
  bool flushedTyped_ = false;
  std::array<std::unique_ptr<ui::rowLayout>, 4> layoutCache_;
  int layoutNext_ = 0;
  std::shared_ptr<const std::vector<int>> foldVis_;
  uint64_t foldVisGen_ = 0;
};

// A diff gutter from column x: the number right-aligned before a space and the sign
// column; cells past w are not drawn.
void renderDiffGutterWithSigns(widgets::Surface& s, int64_t x, int64_t y, int64_t w, int64_t number, bool showSign,
                               const diffGutterLook& look);

// Splits paste text into one piece per cursor when it has exactly n lines (a final
// line feed aside); otherwise every cursor gets the whole text.
std::vector<std::string> pastePieces(std::string_view text, int64_t n);

// A pane on the given document state with the creation defaults.
std::shared_ptr<EditorPaneWidget> NewEditorPaneWidget(std::shared_ptr<buffer::Buffer> buf,
                                                      std::shared_ptr<cursor::Cursor> cur,
                                                      std::shared_ptr<view::Viewport> vp);

}  // namespace zuv::ui
