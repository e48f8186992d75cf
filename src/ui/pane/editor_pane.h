// The text-editing widget: one document's state (shared with the owner's tab record),
// the one path every edit takes (exec), and the once-per-event change notice.
// UI thread only; no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
#include "ui/pane/diff_overlay.h"
#include "ui/pane/highlighter.h"
#include "ui/pane/row_layout.h"
#include "ui/pane/search_options.h"
#include "ui/pane/wrap.h"
#include "ui/surface/base.h"
#include "ui/surface/diagnostic.h"
#include "view/view.h"

namespace zuv::ui {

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
                         public widgets::PointerCaptureOwner {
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
  std::vector<diff::LineChangeKind> LineChanges;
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
  std::vector<FindMatch> SearchMatches;
  int64_t SearchActive = 0;
  std::map<int64_t, std::vector<int64_t>> searchByLine;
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

  // Widget contract. Key and mouse handling come with the editing layers.
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool f) override { focused_ = f; }
  bool OwnsPointerCapture() override { return mouseDown; }

  // The one edit path: applies the command, records it unless it did nothing, marks
  // the pane changed and refreshes folds when the line count moved.
  void exec(undo::CommandPtr cmd);
  void ExecCommand(undo::CommandPtr cmd) { exec(std::move(cmd)); }
  // Applies a command to the document; the auto-closing layer keeps its tracked pairs
  // in step here. A batch applies member by member.
  void applyAutoClosingEdit(undo::EditCommand& cmd);
  // Once per UI event: highlighter resync, then OnChange, only after an edit.
  void FlushOnChange();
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

  void deleteSelection();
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
  // Keeps the overlay in step with the document; false when it is stale.
  bool syncDiffOverlay();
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

  // Scrolls so that the range is visible; done by the scrolling layer.
  void scrollViewportToRange(int64_t line, int64_t startCol, int64_t endCol);

 private:
  bool validBookmarkLine(int64_t line) const { return Buf && line >= 0 && line < Buf->LineCount(); }
  void fireBookmarkChange(int64_t line, const std::string& action, const Bookmark& b);
  // The multi-cursor paste; the single-cursor one until multi-cursor editing lands.
  void multiPaste(std::string_view text);
  void pasteSingle(std::string_view text);
  // The visible-line list of folds (and hidden ranges) with a generation that changes
  // only when its contents do.
  std::pair<std::shared_ptr<const std::vector<int>>, uint64_t> foldVisible(const std::vector<int>& lines);
  bool focused_ = false;
  std::array<std::unique_ptr<ui::rowLayout>, 4> layoutCache_;
  int layoutNext_ = 0;
  std::shared_ptr<const std::vector<int>> foldVis_;
  uint64_t foldVisGen_ = 0;
};

// A pane on the given document state with the creation defaults.
std::shared_ptr<EditorPaneWidget> NewEditorPaneWidget(std::shared_ptr<buffer::Buffer> buf,
                                                      std::shared_ptr<cursor::Cursor> cur,
                                                      std::shared_ptr<view::Viewport> vp);

}  // namespace zuv::ui
