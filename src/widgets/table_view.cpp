// Drawing, selection and input of the table.
#include <algorithm>
#include <chrono>

#include "i18n/i18n.h"
#include "icons/icons.h"
#include "term/keys.h"
#include "textwidth/textwidth.h"
#include "widgets/labels.h"
#include "widgets/table.h"

namespace zuv::widgets {
namespace {

constexpr term::Style StyleRowSelected = 5;
constexpr term::Style StyleHeader = 75;

// A rune of zero width still counts as one cell, so loops that advance by this always move on.
int64_t Cells(char32_t r) { return textwidth::Rune(r) > 1 ? 2 : 1; }

}  // namespace

int64_t TableWidget::clockMs() const {
  if (now) return now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void TableWidget::notifyDropped(bool d) {
  // The callback is copied before the call, so it may replace the stored one while it runs.
  auto cb = pointerCaptureInvalidated;
  if (d && cb) cb();
}

bool TableWidget::CancelPointerCapture() {
  // Both calls are made before the results are joined; a direct || would leave the second bar
  // dragging when the first one was.
  bool a = vbar.interaction.endDrag();
  bool b = hbar.interaction.endDrag();
  notifyDropped(a || b);
  return a || b;
}

term::Style TableWidget::rowStyle(int64_t r) const {
  // Without focus the selected row keeps its own style, so the highlight shows only while the
  // table has the focus.
  if (r == selected && focused) return StyleRowSelected;
  return r >= 0 && r < static_cast<int64_t>(Config.RowStyles.size()) ? Config.RowStyles[static_cast<size_t>(r)] : 0;
}

// Answers with an empty string for an index out of range, an action column or a row too short for
// the column. The selection code takes an empty value as nothing to select.
std::string TableWidget::cellValue(int64_t r, int64_t c) const {
  if (r < 0 || r >= rows() || c < 0 || c >= static_cast<int64_t>(Config.Columns.size())) return "";
  if (!Config.Columns[static_cast<size_t>(c)].Actions.empty()) return "";
  const auto& row = Config.Rows[static_cast<size_t>(r)];
  return c < static_cast<int64_t>(row.size()) ? row[static_cast<size_t>(c)] : "";
}

// Selecting an empty cell clears the selection. Since cellValue() has checked both indexes, the
// row can then be copied, and the copy is sure to contain column c.
void TableWidget::selectCell(int64_t r, int64_t c) {
  if (cellValue(r, c).empty()) {
    cellSel = {};
    return;
  }
  cellSel = {true, r, c, Config.Rows[static_cast<size_t>(r)]};
}

void TableWidget::validateCellSelection() {
  if (!cellSel.active) return;
  // The order matters: cellValue() is empty for a row that no longer exists, which keeps
  // Config.Rows from being indexed out of range.
  if (cellValue(cellSel.row, cellSel.col).empty() || Config.Rows[static_cast<size_t>(cellSel.row)] != cellSel.cells)
    cellSel = {};
}

bool TableWidget::ClearCellSelection() {
  bool was = cellSel.active;
  cellSel = {};
  return was;
}

std::optional<std::string> TableWidget::SelectedCellText() {
  validateCellSelection();
  if (!cellSel.active) return std::nullopt;
  return cellSel.cells[static_cast<size_t>(cellSel.col)];
}

// Draws one whole line of fullW cells, unscrolled; blitLine() then picks the visible part. A
// negative row marks the header: there action columns show their label, and neither actions nor a
// cell highlight are drawn.
void TableWidget::drawColumns(Surface& line, const std::vector<std::string>& texts, term::Style style, int64_t row) {
  int64_t lw = line.Size().W;
  line.ClearRect(0, 0, lw, 1, style);
  int64_t x = inset();
  for (size_t i = 0; i < Config.Columns.size() && i < widths.size(); ++i) {
    if (i > 0) x += 2;
    const TableColumn& col = Config.Columns[i];
    int64_t w = widths[i];
    bool actions = row >= 0 && !col.Actions.empty();
    if (!actions && w > 0) {
      std::string text = i < texts.size() ? texts[i] : "";
      int64_t limit = std::min(x + w, cellsEnd());
      int64_t tw = textwidth::String(text), start = x, end;
      // Text wider than its column starts at the left whatever the alignment, so its beginning
      // stays readable and its end is cut.
      if (tw > w) {
        end = drawRunesClipped(line, x, 0, limit, DecodeRunes(text), style);
      } else {
        // With 10 cells and a text of 5, right alignment starts 5 cells in and centring 2, as the
        // odd cell goes to the right.
        int64_t pad = w - tw;
        if (col.Align == "right")
          start = x + pad;
        else if (col.Align == "center")
          start = x + pad / 2;
        end = drawRunesClipped(line, start, 0, limit, DecodeRunes(text), style);
      }
      if (row >= 0 && cellSel.active && cellSel.row == row && cellSel.col == static_cast<int64_t>(i)) {
        const auto* grid = dynamic_cast<const CellReader*>(&line);
        // Only the cells the text covers are highlighted, not the padding. Each cell is read back
        // and written with a new background, which keeps its rune and other styling.
        for (int64_t c = std::max<int64_t>(start, 0); c < end && c < lw;) {
          const term::Cell* cell = grid ? grid->CellAt(c, 0) : nullptr;
          if (!cell) break;
          term::Cell hl = *cell;
          hl.BgStyle = term::StyleSelection;
          line.SetCell(c, 0, hl);
          // A wide rune covers two cells, so the step skips the second one rather than writing
          // over it.
          c += Cells(hl.Ch);
        }
      }
    }
    x += w;
  }
  if (row < 0) return;
  term::Style rs = style;
  for (const actionSpan& sp : actionSpans) {
    // The row highlight wins over the action's own style, and an action without a style is drawn
    // muted.
    term::Style st = rs == StyleRowSelected ? StyleRowSelected : (sp.action.Style ? sp.action.Style : StyleMuted);
    int64_t c = sp.x;
    std::string text = sp.action.Label;
    if (text.empty() && sp.action.Menu) text = EncodeRunes(std::u32string(1, icons::Rune("more")));
    for (char32_t r : DecodeRunes(text)) {
      int64_t cw = Cells(r);
      if (c + cw > cellsEnd()) break;
      term::Cell cell = StyledCell(r, st);
      // The action sets the foreground, while the background follows the row so that its colour is
      // not interrupted.
      if (st != StyleRowSelected) cell.BgStyle = rs;
      line.SetCell(c, 0, cell);
      c += cw;
    }
  }
}

// Copies the visible part of the line to the window cell by cell; through lineX() the pinned
// column stays in place while the rest scrolls.
void TableWidget::blitLine(const VirtualSurface& line, Surface& inner, int64_t y) {
  for (int64_t sx = 0; sx < contentW; ++sx) {
    const term::Cell* c = line.CellAt(lineX(sx), 0);
    if (!c) break;
    // A wide rune in the last window column, or in the last one before the pin, would spill into
    // the next cell. It is replaced by a blank that keeps the cell's style.
    bool edge = sx == contentW - 1 || (pinW > 0 && sx == pinStart() - 1);
    if (edge && Cells(c->Ch) > 1) {
      term::Cell blank = *c;
      blank.Ch = U' ';
      blank.Text.clear();
      inner.SetCell(sx, y, blank);
      continue;
    }
    inner.SetCell(sx, y, *c);
  }
}

void TableWidget::renderState(Surface& inner) {
  // With rows present, loading is only announced at the right end of the header line, and the rows
  // stay visible. On a narrow table the notice is left out.
  int64_t avail = contentW - inset();
  if (rows() > 0) {
    if (Config.Loading && avail > 12) {
      std::string t(i18n::Text("table.loading"));
      inner.DrawText(avail - textwidth::String(t), 0, t, avail, StyleMuted);
    }
    return;
  }
  std::string t = Config.EmptyText;
  // EmptyText takes precedence; the general loading text appears only when there is none.
  if (t.empty() && Config.Loading) t = std::string(i18n::Text("general.loading"));
  if (t.empty() || dataH <= 0) return;
  int64_t y = 2 + std::min<int64_t>(dataH / 2, 2);
  inner.DrawText(std::max<int64_t>(0, (contentW - textwidth::String(t)) / 2), y, t, contentW, StyleMuted);
}

void TableWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  // The check comes before drawing, so a selection whose row has changed is never highlighted.
  validateCellSelection();
  auto [w, h] = inner->Size();
  if (w > 0 && h > 0) inner->ClearRect(0, 0, w, h, 0);
  if (w <= 0 || h <= 0 || Config.Columns.empty()) {
    dataH = 0;
    // With nothing to show, both bars get an empty range, and the owner is told if that ended a
    // drag.
    bool a = vbar.interaction.configure(newScrollRange(0, rows(), 0), {});
    bool b = hbar.interaction.configure(newScrollRange(0, 0, 0), {});
    notifyDropped(a || b);
    return;
  }
  int64_t minW = minContentWidth(), avail = std::max<int64_t>(0, h - 2);
  int64_t vw = w, vh = avail;
  // Each bar takes space that can make the other one necessary, so the sizes are worked out until
  // they hold. With w 30, h 6, 5 rows and minW 30: 5 rows exceed 4 lines, the width drops to 29,
  // now 30 exceeds 29, and the height drops to 3. Sizes only shrink, so the loop ends.
  for (;;) {
    int64_t nw = std::max<int64_t>(rows() > vh ? w - 1 : w, 0);
    int64_t nh = std::max<int64_t>(minW > vw ? avail - 1 : avail, 0);
    if (nw == vw && nh == vh) break;
    vw = nw;
    vh = nh;
  }
  dataH = vh;
  contentW = vw;
  fullW = std::max(vw, minW);
  auto clampTop = [&] {
    scrollTop = std::clamp<int64_t>(scrollTop, 0, (dataH > 0 && rows() > dataH) ? rows() - dataH : 0);
  };
  clampTop();
  // The view follows the selection only when it has changed; otherwise every draw would undo
  // scrolling by wheel or bar.
  if (selected != lastSel) {
    lastSel = selected;
    if (scrollTop > selected) scrollTop = selected;
    // Makes the selected row the last visible one: with 3 data rows and row 7 selected, scrollTop
    // becomes 5.
    if (selected >= scrollTop + dataH) scrollTop = selected - dataH + 1;
    clampTop();
  }
  // Same order as in layoutFor(): contentW and fullW first, then the widths, the action positions
  // and the clamp.
  widths = effectiveWidths(fullW - 2 * inset());
  layoutActions();
  scrollLeft = hRange().clampOffset(scrollLeft);
  // One surface serves the header and all rows in turn, which works because drawColumns() clears
  // it first.
  VirtualSurface line(fullW, 1);
  std::vector<std::string> labels;
  for (const TableColumn& c : Config.Columns) labels.push_back(c.Label);
  drawColumns(line, labels, StyleHeader, -1);
  blitLine(line, *inner, 0);
  for (int64_t x = 0; x < contentW; ++x) inner->SetCell(x, 1, StyledCell(U'\u2500', StyleBorder));
  // This follows the header because the loading notice is written over it.
  renderState(*inner);
  for (int64_t i = 0; i < dataH && scrollTop + i < rows(); ++i) {
    int64_t r = scrollTop + i;
    drawColumns(line, Config.Rows[static_cast<size_t>(r)], rowStyle(r), r);
    blitLine(line, *inner, i + 2);
  }
  Point o = contentOrigin();
  // Each bar gets its place twice, relative to the inner surface and shifted by the content origin
  // to screen coordinates. The horizontal bar lies just below the data rows.
  bool a = vbar.Draw(*inner, newScrollRange(dataH, rows(), scrollTop),
                     {{contentW, 2, 1, dataH}, {o.X + contentW, o.Y + 2, 1, dataH}});
  bool b = hbar.Draw(*inner, newScrollRange(contentW, fullW, scrollLeft),
                     {{0, dataH + 2, contentW, 1}, {o.X, o.Y + dataH + 2, contentW, 1}});
  notifyDropped(a || b);
}

void TableWidget::runAction(const TableAction& a, int64_t row, int64_t x, int64_t y) {
  if (a.Menu) {
    const std::vector<MenuEntry>& entries = a.Entries.empty() ? Config.NodeMenu : a.Entries;
    auto cb = Config.OnMenu;
    // If neither the action nor the table has entries, nothing opens.
    if (cb && !entries.empty()) cb(entries, row, x, y);
    return;
  }
  auto cb = Config.OnCommand;
  if (cb) cb(a.Command, row);
}

// The bars see each event before the rows do, and an event they take goes no further. They only
// report an offset; the table stores it, and the next draw clamps it.
EventResult TableWidget::HandleEvent(const tui::Event& ev) {
  ScrollbarResult hr = hbar.HandleEvent(ev);
  if (hr.Result != EventNotHandled) {
    scrollLeft = hr.Offset;
    return hr.Result;
  }
  ScrollbarResult vr = vbar.HandleEvent(ev);
  if (vr.Result != EventNotHandled) {
    scrollTop = vr.Offset;
    return vr.Result;
  }
  if (const tui::MouseEvent* m = AsMouse(ev)) return handleMouse(*m);
  if (const tui::KeyEvent* k = AsKey(ev)) {
    // Key moves are reported here by comparing the row before and after, so handleKey() only has
    // to change selected. Mouse selection is reported by handleMouse() itself.
    int64_t prev = selected;
    EventResult r = handleKey(*k);
    auto cb = Config.OnSelect;
    if (selected != prev && cb) cb(selected);
    return r;
  }
  return EventNotHandled;
}

EventResult TableWidget::handleMouse(const tui::MouseEvent& m) {
  bool down = (m.buttons & tui::ButtonPrimary) != 0;
  // The button states are updated before any return, also for reports outside the table. Otherwise
  // a release elsewhere would go unnoticed, and the next press would look held.
  bool fresh = down && !pressed;
  pressed = down;
  bool rightDown = (m.buttons & tui::ButtonSecondary) != 0;
  bool rightFresh = rightDown && !secondaryPressed;
  secondaryPressed = rightDown;
  if (!rect.Contains(m.x, m.y)) return EventNotHandled;
  bool sideways = HorizontalWheelMod(m.mod);
  if ((m.buttons & tui::WheelLeft) || ((m.buttons & tui::WheelUp) && sideways)) {
    scrollHorizontally(-3);
    return EventHandled;
  }
  if ((m.buttons & tui::WheelRight) || ((m.buttons & tui::WheelDown) && sideways)) {
    scrollHorizontally(3);
    return EventHandled;
  }
  if (m.buttons & tui::WheelUp) {
    scrollTop = std::max<int64_t>(scrollTop - 3, 0);
    return EventHandled;
  }
  if (m.buttons & tui::WheelDown) {
    scrollTop = std::min(scrollTop + 3, std::max<int64_t>(0, rows() - std::max<int64_t>(0, rect.H - 2)));
    return EventHandled;
  }
  Point o = contentOrigin();
  int64_t ry = m.y - o.Y, r = ry + scrollTop - 2;
  bool onHBar = hRange().visible() && m.y >= o.Y + dataH + 2;
  if (ry < 2 || onHBar || r < 0 || r >= rows()) {
    // A press beside the rows drops both the cell selection and a pending first click, so a later
    // click cannot pair with one made before it.
    if (fresh) {
      clickAt = 0;
      ClearCellSelection();
    }
    return EventNotHandled;
  }
  if (rightDown) {
    auto cb = Config.OnMenu;
    // Held: the menu opened on the press.
    if (!rightFresh) return (cb && !Config.NodeMenu.empty()) ? EventHandled : EventNotHandled;
    // A right press selects the row without calling OnSelect and cannot be half of a double click.
    clickAt = 0;
    selected = r;
    if (cb && !Config.NodeMenu.empty()) {
      cb(Config.NodeMenu, r, m.x, m.y);
      return EventHandled;
    }
    return EventNotHandled;
  }
  if (!down) return EventNotHandled;
  selected = r;
  if (auto cb = Config.OnSelect) cb(r);
  // While the button is held, the row selection follows the pointer; actions and cell clicks need
  // a new press.
  if (!fresh) return EventHandled;
  ClearCellSelection();
  int64_t pos = lineX(m.x - o.X);
  for (const actionSpan& sp : actionSpans) {
    if (sp.x <= pos && pos < sp.x + sp.w) {
      clickAt = 0;
      // Goes back from the pointer to the action's first cell, so a menu opens aligned with it
      // wherever it was hit. At x 28, with pos 45 and the action at 44, that is 27.
      int64_t screenX = m.x - (pos - sp.x);
      // The callback may cause a new layout that rebuilds actionSpans, so a copy is passed on.
      TableAction a = sp.action;
      runAction(a, r, screenX, m.y + 1);
      return EventHandled;
    }
  }
  int64_t col = columnAt(m.x - o.X);
  int64_t t = clockMs();
  // Both clicks must hit the same row and text column in under 500 ms. Resetting clickAt makes a
  // third click start a new pair.
  if (col >= 0 && clickRow == r && clickCol == col && t - clickAt < 500) {
    clickAt = 0;
    selectCell(r, col);
  } else {
    clickRow = r;
    clickCol = col;
    clickAt = t;
  }
  return EventHandled;
}

EventResult TableWidget::handleKey(const tui::KeyEvent& k) {
  int64_t n = rows();
  bool valid = selected >= 0 && selected < n;
  switch (k.key) {
    case tui::KeyUp:
      if (selected > 0) --selected;
      return EventHandled;
    case tui::KeyDown:
      if (selected < n - 1) ++selected;
      return EventHandled;
    case tui::KeyLeft:
    case tui::KeyRight:
      // When all columns fit, the key is reported as not handled, so the caller can use it for
      // something else.
      if (!hRange().visible()) return EventNotHandled;
      stepColumn(k.key == tui::KeyLeft ? -1 : 1);
      return EventHandled;
    case tui::KeyEnter:
      if (k.mod & tui::ModShift) {
        auto cb = Config.OnMenu;
        if (valid && cb && !Config.NodeMenu.empty()) cb(Config.NodeMenu, selected, rect.X, rect.Y + selected - scrollTop + 2);
        return EventHandled;
      }
      if (valid) {
        // OnSelect may move the selection; the saved index makes OnActivate receive the same row.
        int64_t s = selected;
        if (auto cb = Config.OnSelect) cb(s);
        if (auto cb = Config.OnActivate) cb(s);
      }
      return EventHandled;
    case tui::KeyEsc:
      // Esc is consumed only if there was a cell selection to clear.
      return ClearCellSelection() ? EventHandled : EventNotHandled;
    case tui::KeyRune: {
      auto it = Config.KeyCommands.find(term::KeyRune(k));
      if (it == Config.KeyCommands.end()) return EventNotHandled;
      auto cb = Config.OnCommand;
      // The command is copied because its callback may change KeyCommands. A bound key counts as
      // handled even when there is no row to run it on.
      std::string cmd = it->second;
      if (cb && valid) cb(cmd, selected);
      return EventHandled;
    }
    default:
      return EventNotHandled;
  }
}

}  // namespace zuv::widgets
