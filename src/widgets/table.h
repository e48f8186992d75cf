// Rows of text cells under a header, with aligned columns, action columns (the last one
// pinned to the right edge while the rest scrolls sideways), two scrollbars, row and
// double-click cell selection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "widgets/base_widget.h"
#include "widgets/button.h"
#include "widgets/scrollbar.h"

namespace zuv::widgets {

struct TableAction {
  std::string Label{};
  // Goes to OnCommand with the row; it is ignored when Menu is set.
  std::string Command{};
  term::Style Style = 0;  // 0: muted
  bool Menu = false;
  // When empty, the table's NodeMenu is opened in its place.
  std::vector<MenuEntry> Entries{};
};

struct TableColumn {
  std::string Label{};
  // Above 0 it fixes the width of a text column; for a column with actions it is just a lower
  // bound.
  int64_t Width = 0;
  // Counts only for a text column without Width, where it replaces the label's width as the
  // minimum.
  int64_t MinWidth = 0;
  std::string Align{};  // "right", "center", else left
  // A non-empty list makes this an action column: rows show the actions in place of their text,
  // and its cells cannot be selected.
  std::vector<TableAction> Actions{};
};

struct TableConfig {
  std::vector<TableColumn> Columns{};
  // A row may be shorter than Columns; its missing cells are drawn blank.
  std::vector<std::vector<std::string>> Rows{};
  // Runs for every primary-button report on a row, held ones and the already selected row
  // included, for key moves that change the row, and on Enter. A right click does not run it.
  std::function<void(int64_t)> OnSelect{};
  // Enter runs it after OnSelect, with the same row.
  std::function<void(int64_t)> OnActivate{};
  std::function<void(const std::string&, int64_t)> OnCommand{};
  // Receives the entries, the row, and the x and y at which to open the menu.
  std::function<void(const std::vector<MenuEntry>&, int64_t, int64_t, int64_t)> OnMenu{};
  // Opened by a right press or Shift+Enter on a row, and by menu actions that have no entries.
  std::vector<MenuEntry> NodeMenu{};
  std::map<char32_t, std::string> KeyCommands{};
  // Indexed by row; rows past its end get style 0, and the selected row of a focused table ignores
  // it.
  std::vector<term::Style> RowStyles{};
  bool Loading = false;
  std::string EmptyText{};
  // Free cells at both ends of the full line; a negative value counts as 0.
  int64_t Inset = 0;
};

// The selection keeps a copy of the whole row, so a change in any of its cells, or another row
// moving to this index, is noticed and drops it.
struct tableCellSelection {
  bool active = false;
  int64_t row = 0, col = 0;
  std::vector<std::string> cells{};
};

// The position is in columns of the full line, not of the window, so scrolling does not invalidate
// it; pointer columns go through lineX() first.
struct actionSpan {
  TableAction action{};
  int64_t x = 0, w = 0;
};

class TableWidget : public BaseWidget,
                    public FocusableWidget,
                    public ContentHeighter,
                    public PointerCaptureOwner,
                    public PointerCaptureCanceler,
                    public PointerInteractionInvalidator,
                    public PointerCaptureInvalidationSetter {
 public:
  TableConfig Config;
  // The millisecond clock of the double click; the system clock when unset.
  std::function<int64_t()> now{};

  explicit TableWidget(TableConfig c) : Config(std::move(c)) {}
  int64_t Height() override { return 0; }
  int64_t Width() override { return 0; }
  int64_t ContentHeight() override;
  bool Focusable() override { return true; }
  void SetFocused(bool f) override { focused = f; }
  bool IsFocused() override { return focused; }
  int64_t SelectedIndex() const { return selected; }
  void SetSelectedIndex(int64_t i);
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
  bool ClearCellSelection();
  // The selected cell's text, when a cell selection is still valid.
  std::optional<std::string> SelectedCellText();
  bool OwnsPointerCapture() override { return vbar.Dragging() || hbar.Dragging(); }
  bool CancelPointerCapture() override;
  bool InvalidatePointerInteraction() override { return CancelPointerCapture(); }
  void SetPointerCaptureInvalidated(std::function<void()> cb) override { pointerCaptureInvalidated = std::move(cb); }

  // Layout, exposed for tests.
  std::vector<int64_t> effectiveWidths(int64_t total) const;
  int64_t columnMinWidth(const TableColumn& c) const;
  int64_t minContentWidth() const;
  int64_t columnAt(int64_t sx) const;
  void stepColumn(int dir);
  int64_t ScrollLeft() const { return scrollLeft; }
  int64_t ScrollTop() const { return scrollTop; }
  // Stored as given; the next Render or layoutFor clamps it to the scroll range.
  void SetScrollLeft(int64_t v) { scrollLeft = v; }
  const std::vector<int64_t>& Widths() const { return widths; }
  int64_t PinW() const { return pinW; }
  // Sets the geometry a draw would (for layout tests).
  void layoutFor(int64_t contentWidth, int64_t fullWidth);

 private:
  int64_t columnGaps() const;
  int64_t inset() const;
  int64_t cellsEnd() const { return fullW - inset(); }
  void layoutActions();
  int64_t lineX(int64_t sx) const;
  // First window column of the pinned part, held at 0 when the pin is wider than the window.
  int64_t pinStart() const { return std::max<int64_t>(0, contentW - pinW); }
  scrollRange hRange() const { return newScrollRange(contentW, fullW, scrollLeft); }
  void scrollHorizontally(int64_t delta);
  std::string cellValue(int64_t r, int64_t c) const;
  void selectCell(int64_t r, int64_t c);
  void validateCellSelection();
  term::Style rowStyle(int64_t r) const;
  void drawColumns(Surface& line, const std::vector<std::string>& texts, term::Style style, int64_t row);
  void blitLine(const VirtualSurface& line, Surface& inner, int64_t y);
  void renderState(Surface& inner);
  void notifyDropped(bool d);
  void runAction(const TableAction& a, int64_t row, int64_t x, int64_t y);
  EventResult handleMouse(const tui::MouseEvent& m);
  EventResult handleKey(const tui::KeyEvent& k);
  int64_t clockMs() const;
  int64_t rows() const { return static_cast<int64_t>(Config.Rows.size()); }

  // lastSel differs from any row at first, so the first draw brings the selection into view.
  int64_t selected = 0, scrollTop = 0, lastSel = -1;
  // The two pressed flags hold the button state of the last report, which tells a new press from a
  // held one.
  bool focused = false, pressed = false, secondaryPressed = false;
  // A clickAt of 0 means that no first click is pending, which relies on the clock reading at
  // least 500.
  int64_t clickRow = 0, clickCol = 0, clickAt = 0;
  tableCellSelection cellSel{};
  scrollbar vbar;
  horizontalScrollbar hbar;
  int64_t scrollLeft = 0;
  // contentW is the visible width without the vertical bar, fullW the length of the whole line and
  // at least contentW, and dataH the number of visible data rows.
  int64_t contentW = 0, fullW = 0, dataH = 0;
  std::vector<int64_t> widths{};
  int64_t pinW = 0;
  std::vector<actionSpan> actionSpans{};
  std::function<void()> pointerCaptureInvalidated{};
};

std::shared_ptr<TableWidget> NewTableWidget(TableConfig c);

}  // namespace zuv::widgets
