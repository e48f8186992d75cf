// Drawing, measuring, wrapped rows and the mouse of the text input.
#include <algorithm>

#include "textwidth/textwidth.h"
#include "widgets/input.h"

namespace zuv::widgets {
namespace {

// Layout width of a rune: 2 for wide ones and 1 for anything else, so even a rune measured as zero
// takes a column of its own. Wrapping, drawing and hit testing all count with this, which keeps
// their columns in step.
int64_t Cells(char32_t r) { return textwidth::Rune(r) > 1 ? 2 : 1; }

// Sums cells over [from, to), cutting the range to the string, so an empty or reversed range gives
// 0.
int64_t CellsOf(const std::u32string& rs, int64_t from, int64_t to) {
  int64_t w = 0;
  for (int64_t i = std::max<int64_t>(from, 0); i < to && i < static_cast<int64_t>(rs.size()); ++i)
    w += Cells(rs[static_cast<size_t>(i)]);
  return w;
}

int64_t StringCells(std::string_view s) { return textwidth::String(s); }

// Row starts ascend, so the last one not beyond p wins. With rows {0,5} and {5,10}, position 5
// belongs to the second row, not to the end of the first.
size_t rowOf(const std::vector<inputRow>& rows, int64_t p) {
  size_t r = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].start <= p) r = i;
  return r;
}

// Maps a column to a position; either column of a wide rune gives that rune's own index.
int64_t posInRow(const std::u32string& rs, const std::vector<inputRow>& rows, size_t r, int64_t col) {
  const inputRow& row = rows[r];
  int64_t before = 0;
  for (int64_t i = row.start; i < row.end; ++i) {
    int64_t c = Cells(rs[static_cast<size_t>(i)]);
    if (col < before + c) return i;
    before += c;
  }
  // At a soft break row.end is also the next row's start, and rowOf would put the cursor there.
  // Past the last cell the result is therefore one rune short of it; before a line break or at the
  // end of the text, row.end itself is usable.
  bool soft = row.end > row.start && r + 1 < rows.size() && rows[r + 1].start == row.end;
  return soft ? row.end - 1 : row.end;
}

char32_t scrollMark(char32_t arrow, char32_t fallback) { return textwidth::Rune(arrow) == 1 ? arrow : fallback; }

}  // namespace

// Greedy wrap into half-open ranges. Soft rows touch each other, while a '\n' lies between two
// rows and belongs to neither. Empty text gives one row {0,0}, and text ending in '\n' gives an
// empty last row, so there is a row for the cursor in both cases.
std::vector<inputRow> wrapInputRows(const std::u32string& rs, int64_t width) {
  if (width < 1) width = 1;
  std::vector<inputRow> rows;
  int64_t n = static_cast<int64_t>(rs.size()), start = 0, lastSpace = -1, lineW = 0;
  for (int64_t i = 0; i < n; ++i) {
    char32_t r = rs[static_cast<size_t>(i)];
    if (r == U'\n') {
      rows.push_back({start, i});
      start = i + 1;
      lastSpace = -1;
      lineW = 0;
      continue;
    }
    int64_t c = Cells(r);
    // A space that overflows closes its row and stays in it, so that row is one cell wider than
    // width. At width 4, "aaaa b" gives {0,5} and {5,6}.
    if (r == U' ' && lineW + c > width && start < i) {
      rows.push_back({start, i + 1});
      start = i + 1;
      lastSpace = -1;
      lineW = 0;
      continue;
    }
    lineW += c;
    // Breaks after the last space of the row, or before rune i if there is none. A second pass is
    // needed when the moved tail plus a wide rune is still too long: " bb" and a wide rune at
    // width 3 break at 1, leave 4 cells, then break at 3. The start < i test lets a rune wider
    // than the row stand alone.
    while (lineW > width && start < i) {
      int64_t brk = lastSpace >= start ? lastSpace + 1 : i;
      rows.push_back({start, brk});
      start = brk;
      lastSpace = -1;
      lineW = CellsOf(rs, start, i) + c;
    }
    if (r == U' ') lastSpace = i;
  }
  rows.push_back({start, n});
  return rows;
}

// Counts one blank after each label, matching the blank that renderContent draws there.
int64_t InputWidget::ActionsWidth() const {
  int64_t w = 0;
  for (const InputAction& a : Actions) w += StringCells(a.Label) + 1;
  return w;
}

int64_t InputWidget::visibleRows(int64_t w) const {
  // Rows wrap one cell short of the text width, leaving a column for the cursor or an overflowing
  // space. Drawing, cursor and key code use the same w - 1; changing it in one place would put
  // them out of step.
  int64_t rows = static_cast<int64_t>(wrapInputRows(text, w - 1).size());
  rows = std::max(rows, std::max<int64_t>(Config.MinRows, 1));
  // The cap comes last, so maxRows() wins over a larger MinRows.
  return std::min(rows, maxRows());
}

int64_t InputWidget::Height() {
  int64_t content = 1;
  // wrapWidth is stored while drawing, so until then the height rests on MinRows, and after a
  // resize it follows the new width only once redrawn.
  if (wraps()) content = wrapWidth > 0 ? visibleRows(wrapWidth) : std::min(std::max<int64_t>(Config.MinRows, 1), maxRows());
  return content + BoxOverheadH() + (Config.Bordered ? 2 : 0);
}

int64_t InputWidget::HeightAtWidth(int64_t width) {
  if (!wraps()) return 0;
  // The 4 is a border and a blank column on each side, the same as the offset 2 and w - 4 in
  // Render. A bordered input 40 wide with no box overhead or actions has 36 columns and wraps at
  // 35.
  int64_t inner = width - BoxOverheadW() - (Config.Bordered ? 4 : StringCells(Config.Prefix)) - ActionsWidth();
  if (inner <= 0) return 0;
  return visibleRows(inner) + BoxOverheadH() + (Config.Bordered ? 2 : 0);
}

void InputWidget::Render(Surface& s) {
  // Cleared before the early returns, so a frame too small to draw leaves no old action areas to
  // click.
  ActionHits.clear();
  auto inner = RenderBox(s);
  auto [w, h] = inner->Size();
  if (Config.Bordered) {
    if (w < 3 || h < 3) return;
    term::Style fs = frameStyle();
    inner->DrawBorder(0, 0, w, h, Box.Borders.Horizontal ? Box.Borders : term::RoundedBorderSet, fs);
    if (!Config.Title.empty() && w > 4) inner->DrawText(1, 0, " " + Config.Title + " ", w - 1, fs);
    renderContent(*inner, 2, 1, w - 4, h - 2);
    return;
  }
  if (w <= 0) return;
  term::Style ps = Config.PrefixStyle ? Config.PrefixStyle : frameStyle();
  int64_t x = 0;
  for (char32_t r : DecodeRunes(Config.Prefix)) {
    if (x >= w) break;
    inner->SetCell(x, 0, StyledCell(r, ps));
    x += Cells(r);
  }
  int64_t pw = StringCells(Config.Prefix);
  renderContent(*inner, pw, 0, w - pw, h);
}

void InputWidget::renderContent(Surface& s, int64_t x, int64_t y, int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return;
  // Actions are reserved first and the text gets what remains, possibly nothing.
  int64_t tw = std::max<int64_t>(w - ActionsWidth(), 0);
  if (wraps())
    renderWrapped(s, x, y, tw, h);
  else
    renderText(s, x, y, tw);
  term::Style ts = textStyle();
  s.ClearRect(x + tw, y, w - tw, h, ts);
  // Kept the same length as Actions because handleMouse pairs the two by index; actions with no
  // room keep a default Rect.
  ActionHits.assign(Actions.size(), Rect{});
  Point o = s.Origin();
  int64_t cx = x + tw;
  for (size_t i = 0; i < Actions.size() && cx < x + w; ++i) {
    int64_t end = s.DrawText(cx, y, Actions[i].Label, x + w, Actions[i].Active ? 0 : StyleInputAction);
    // The surface origin is added because mouse events are compared with these rectangles
    // directly.
    ActionHits[i] = {o.X + cx, o.Y + y, end - cx, 1};
    s.SetCell(end, y, StyledCell(U' ', ts));
    cx = end + 1;
  }
}

// Columns between the scroll start and p; a p left of the view gives 0.
int64_t InputWidget::visualOffset(const std::u32string& sh, int64_t p) const {
  int64_t start = std::clamp<int64_t>(scrollOffset, 0, static_cast<int64_t>(sh.size()));
  int64_t end = std::max(std::min(p, static_cast<int64_t>(sh.size())), start);
  return CellsOf(sh, start, end);
}

// Fills exactly w columns. After the text ends, i keeps counting and styleAt is still asked, so
// callers must handle positions past their range.
void InputWidget::drawRunes(Surface& s, int64_t x, int64_t y, int64_t w, const std::u32string& rs, int64_t from,
                            int64_t to, const std::function<term::Style(int64_t)>& styleAt) {
  int64_t col = 0, i = from;
  bool ended = false;
  while (col < w) {
    if (!ended && i < to && i < static_cast<int64_t>(rs.size())) {
      char32_t r = rs[static_cast<size_t>(i)];
      int64_t c = Cells(r);
      term::Style st = styleAt(i);
      // Only a wide rune in the last column gets here; a blank replaces it so that half a glyph is
      // not drawn.
      if (col + c > w) {
        s.SetCell(x + col, y, StyledCell(U' ', st));
        ++col;
        ended = true;
        continue;
      }
      s.SetCell(x + col, y, StyledCell(r, st));
      if (c == 2) s.SetCell(x + col + 1, y, StyledCell(U' ', st));
      col += c;
      ++i;
      continue;
    }
    s.SetCell(x + col, y, StyledCell(U' ', styleAt(i)));
    ++col;
    ++i;
  }
}

void InputWidget::renderText(Surface& s, int64_t x, int64_t y, int64_t w) {
  Point o = s.Origin();
  // Set even when there is no room, as the mouse code measures from it.
  textRect = {o.X + x, o.Y + y, std::max<int64_t>(w, 0), 1};
  if (w <= 0) return;
  std::u32string sh = shown();
  int64_t n = static_cast<int64_t>(sh.size());
  // The smallest start whose rest fits: no empty cells at the right while text is hidden.
  int64_t fit = n, acc = 0;
  while (fit > 0 && acc + Cells(sh[static_cast<size_t>(fit - 1)]) <= w) acc += Cells(sh[static_cast<size_t>(--fit)]);
  // First pull the view back if the text got shorter, then left to the cursor; the loop below
  // moves it right.
  scrollOffset = std::min(scrollOffset, fit);
  scrollOffset = std::min(scrollOffset, cursorPos);
  scrollOffset = std::max<int64_t>(scrollOffset, 0);
  // The extra 1 keeps a column for the cursor itself. With 12 narrow runes, w = 10, the cursor at
  // the end and no scroll, excess is 3, so the view starts at 3 and the cursor sits in column 9.
  int64_t excess = visualOffset(sh, cursorPos) - w + 1;
  while (cursorPos > scrollOffset && excess > 0 && scrollOffset < n) {
    excess -= Cells(sh[static_cast<size_t>(scrollOffset)]);
    ++scrollOffset;
  }
  term::Style ts = textStyle();
  if (sh.empty() && !Config.Placeholder.empty()) {
    drawRunes(s, x, y, w, DecodeRunes(Config.Placeholder), 0, INT64_MAX,
              [](int64_t) { return StyleInputPlaceholder; });
    return;
  }
  auto [a, b] = Selection();
  drawRunes(s, x, y, w, sh, scrollOffset, n, [&, a = a, b = b](int64_t i) { return (i >= a && i < b && i < n) ? StyleSelection : ts; });
}

void InputWidget::renderWrapped(Surface& s, int64_t x, int64_t y, int64_t w, int64_t h) {
  Point o = s.Origin();
  textRect = {o.X + x, o.Y + y, std::max<int64_t>(w, 0), h};
  if (w <= 0 || h <= 0) return;
  // Height, the cursor, the mouse and the vertical keys all wrap again from this value, so they
  // agree with the last drawn layout.
  wrapWidth = w;
  term::Style ts = textStyle();
  if (text.empty()) {
    rowOffset = 0;
    if (!Config.Placeholder.empty()) {
      drawRunes(s, x, y, w, DecodeRunes(Config.Placeholder), 0, INT64_MAX,
                [](int64_t) { return StyleInputPlaceholder; });
      for (int64_t i = 1; i < h; ++i) s.ClearRect(x, y + i, w, 1, ts);
      return;
    }
  }
  std::vector<inputRow> rows = wrapInputRows(text, w - 1);
  int64_t count = static_cast<int64_t>(rows.size());
  int64_t cur = static_cast<int64_t>(rowOf(rows, cursorPos));
  // Scroll up to the cursor row, then down to it, then limit the offset so no blank rows show
  // while text is hidden above. With 10 rows, h = 3, offset 0 and the cursor in row 7, the offset
  // becomes 5.
  rowOffset = std::min(rowOffset, cur);
  if (cur >= rowOffset + h) rowOffset = cur - h + 1;
  rowOffset = std::max<int64_t>(std::min(rowOffset, count - h), 0);
  auto [a, b] = Selection();
  auto styleAt = [&, a = a, b = b](int64_t p) { return (p >= a && p < b) ? StyleSelection : ts; };
  for (int64_t i = 0; i < h; ++i) {
    int64_t r = rowOffset + i;
    if (r >= count) {
      s.ClearRect(x, y + i, w, 1, ts);
      continue;
    }
    const inputRow& row = rows[static_cast<size_t>(r)];
    // Positions past row.end are padding here but are also valid indexes into the next row, so
    // without this test a selection there would colour the padding.
    drawRunes(s, x, y + i, w, text, row.start, row.end, [&](int64_t p) { return p < row.end ? styleAt(p) : ts; });
  }
  if (w < 3) return;
  bool above = rowOffset > 0, below = count > rowOffset + h;
  CursorPos cp = CursorPosition();
  auto mark = [&](int64_t line, char32_t ch) {
    if (focused && cp.Show) {
      // The cursor can stand in the last column, and the mark then gives way to it.
      Point wc = wrappedCursor();
      if (wc.X == w - 1 && wc.Y == line) return;
    }
    s.SetCell(x + w - 1, y + line, StyledCell(ch, StyleInputPlaceholder));
  };
  // One line has no room for two marks, so a single two-way mark stands for both.
  if (above && below && h == 1) {
    mark(0, scrollMark(U'\u2195', U':'));
    return;
  }
  if (above) mark(0, scrollMark(U'\u2191', U'^'));
  if (below) mark(h - 1, scrollMark(U'\u2193', U'v'));
}

// Relative to the text area and the first visible row, so Y lies outside the view if the cursor
// moved since the last draw.
Point InputWidget::wrappedCursor() const {
  std::vector<inputRow> rows = wrapInputRows(text, wrapWidth - 1);
  size_t r = rowOf(rows, cursorPos);
  return {CellsOf(text, rows[r].start, cursorPos), static_cast<int64_t>(r) - rowOffset};
}

int64_t InputWidget::wrappedPosAt(int64_t col, int64_t line) const {
  std::vector<inputRow> rows = wrapInputRows(text, wrapWidth - 1);
  // Clamped to the whole text, not the view: line -1 picks the row above the first visible one,
  // and the next draw scrolls to it. This is how a drag scrolls.
  int64_t r = std::clamp<int64_t>(line + rowOffset, 0, static_cast<int64_t>(rows.size()) - 1);
  return posInRow(text, rows, static_cast<size_t>(r), std::max<int64_t>(col, 0));
}

CursorPos InputWidget::CursorPosition() {
  if (!focused) return {};
  // These offsets must follow what RenderBox and Render apply, or the cursor leaves the text.
  int64_t x = rect.X + Box.MarginLeft + (Box.BorderLeft ? 1 : 0) + Box.PaddingLeft;
  int64_t y = rect.Y + Box.MarginTop + (Box.BorderTop ? 1 : 0) + Box.PaddingTop;
  if (Config.Bordered) {
    x += 2;
    y += 1;
  } else {
    x += StringCells(Config.Prefix);
  }
  if (wraps()) {
    Point c = wrappedCursor();
    return {x + c.X, y + c.Y, true};
  }
  return {x + visualOffset(shown(), cursorPos), y, true};
}

std::string InputWidget::PointerShapeAt(int64_t x, int64_t y) {
  // Actions lie inside rect, so they are tested first.
  for (const Rect& r : ActionHits)
    if (r.Contains(x, y)) return "pointer";
  return rect.Contains(x, y) ? "text" : "";
}

int64_t InputWidget::posAtColumn(int64_t col) const {
  std::u32string sh = shown();
  int64_t n = static_cast<int64_t>(sh.size());
  int64_t start = std::clamp<int64_t>(scrollOffset, 0, n);
  if (col <= 0) return start;
  int64_t before = 0;
  for (int64_t i = start; i < n; ++i) {
    int64_t c = Cells(sh[static_cast<size_t>(i)]);
    if (col < before + c) return i;
    before += c;
  }
  return n;
}

// Returns -1 for a key it has no rule for. Up or Down beyond the first or last row returns
// EventNotHandled instead.
EventResult InputWidget::handleWrappedKey(const tui::KeyEvent& k) {
  bool shift = k.mod & tui::ModShift, ctrl = k.mod & tui::ModCtrl, alt = k.mod & tui::ModAlt;
  if (k.key == tui::KeyEnter) {
    if (!(Config.Multiline || shift || alt)) return -1;
    insertLineBreak();
    return EventHandled;
  }
  if (k.key == 'J' && ctrl) {
    insertLineBreak();
    return EventHandled;
  }
  if (k.key == tui::KeyRune && ctrl && alt && (k.text == "m" || k.text == "M")) {
    insertLineBreak();
    return EventHandled;
  }
  if (k.key == tui::KeyUp || k.key == tui::KeyDown) {
    if (k.mod & ~tui::ModShift) return -1;
    std::vector<inputRow> rows = wrapInputRows(text, wrapWidth - 1);
    int64_t cur = static_cast<int64_t>(rowOf(rows, cursorPos));
    int64_t target = cur + (k.key == tui::KeyUp ? -1 : 1);
    if (target < 0 || target >= static_cast<int64_t>(rows.size())) return EventNotHandled;
    // The column is taken at the first vertical move and kept, so going from column 10 through a
    // 3-cell row to a long one ends at column 10 again. It is written back after moveCursor so
    // that the call cannot lose it.
    if (goalCol < 0) goalCol = CellsOf(text, rows[static_cast<size_t>(cur)].start, cursorPos);
    int64_t goal = goalCol;
    moveCursor(posInRow(text, rows, static_cast<size_t>(target), goal), shift);
    goalCol = goal;
    return EventHandled;
  }
  if (k.key == tui::KeyHome || k.key == tui::KeyEnd) {
    if (ctrl) {
      moveCursor(k.key == tui::KeyHome ? 0 : len(), shift);
      return EventHandled;
    }
    std::vector<inputRow> rows = wrapInputRows(text, wrapWidth - 1);
    size_t cur = rowOf(rows, cursorPos);
    // wrapWidth serves as a column past the row's text, so posInRow returns the last position that
    // still belongs to this row.
    moveCursor(k.key == tui::KeyHome ? rows[cur].start : posInRow(text, rows, cur, wrapWidth), shift);
    return EventHandled;
  }
  return -1;
}

EventResult InputWidget::handleMouse(const tui::MouseEvent& m) {
  bool down = (m.buttons & tui::ButtonPrimary) != 0;
  // After a press on an action, events are swallowed until the release, so moving off the button
  // selects no text.
  if (actionPressed) {
    if (down) return EventCapture;
    actionPressed = false;
    return EventHandled;
  }
  if (!drag.active && !(down && rect.Contains(m.x, m.y))) return EventNotHandled;
  int64_t p;
  if (wraps()) {
    goalCol = -1;
    p = wrappedPosAt(m.x - textRect.X, m.y - textRect.Y);
  } else {
    p = posAtColumn(m.x - textRect.X);
    // Outside the text, a drag jumps to the start above and to the end below; at the sides it goes
    // one rune beyond the edge per event, and drawing scrolls after it.
    if (drag.active) {
      if (m.y < textRect.Y)
        p = 0;
      else if (m.y >= textRect.Y + textRect.H)
        p = len();
      else if (m.x < textRect.X)
        p = std::max<int64_t>(scrollOffset - 1, 0);
      else if (m.x >= textRect.X + textRect.W)
        p = std::min(p + 1, len());
    }
  }
  p = std::clamp<int64_t>(p, 0, len());
  if (drag.active) {
    // Without movement the selection stays, so a word picked by double click survives the release.
    // Real movement resets the click count, so a drag is not the first half of a double click.
    if (m.x != drag.x || m.y != drag.y) {
      drag.x = m.x;
      drag.y = m.y;
      selStart = drag.anchor;
      selEnd = cursorPos = p;
      lastClickTime = 0;
      clickCount = 0;
    }
    if (!down) {
      drag.active = false;
      return EventHandled;
    }
    return EventCapture;
  }
  breakGroup();
  for (size_t i = 0; i < ActionHits.size() && i < Actions.size(); ++i) {
    if (!ActionHits[i].Contains(m.x, m.y)) continue;
    actionPressed = true;
    // Copied because the callback may replace Actions while it runs. actionPressed is read again
    // afterwards, so a callback that clears it also ends the capture.
    auto cb = Actions[i].OnClick;
    if (cb) cb();
    return actionPressed ? EventCapture : EventHandled;
  }
  int64_t now = nowMs();
  // Clicks count together only within 400 ms of each other and at the same text position. The
  // second selects the word; a third just places the cursor.
  if (now - lastClickTime < 400 && lastClickPos == p)
    ++clickCount;
  else
    clickCount = 1;
  lastClickTime = now;
  lastClickPos = p;
  if (clickCount == 2) {
    selectWordAt(p);
  } else {
    cursorPos = p;
    clearSel();
  }
  drag = {true, cursorPos, m.x, m.y};
  return EventCapture;
}

}  // namespace zuv::widgets
