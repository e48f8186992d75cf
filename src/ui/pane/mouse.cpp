// The mouse handler: clicks place the cursor or select a word or line, drags select
// (scrolling on a 50 ms timer while the pointer is past the text), Alt+click toggles
// a cursor, the wheel scrolls, the scrollbars drag, and gutter clicks toggle folds.
#include <algorithm>
#include <chrono>
#include <limits>

#include "core/buffer/utf8.h"
#include "ui/pane/columns.h"
#include "ui/pane/editor_pane.h"

namespace zuv::ui {
namespace {

// The gap between two clicks must be smaller than this; exactly 500 ms starts a new count.
constexpr int64_t kMultiClickMillis = 500;
constexpr int64_t kWheelRows = 3;
constexpr int64_t kWheelCols = 4;
constexpr auto kAutoScrollPeriod = std::chrono::milliseconds(50);

constexpr widgets::EventResult kCapture = 3;

}  // namespace

// NowMillis replaces the clock when set. The steady clock counts from an arbitrary point, so the
// values are good for differences, not for the time of day.
int64_t EditorPaneWidget::nowMillis() const {
  if (NowMillis) return NowMillis();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The order of the checks decides who gets an event: links first, then scrollbars, wheel, gutter
// hover, release, and last the primary button. observeLinkInput has to run before handleLinkMouse
// so that a release ends a link press.
widgets::EventResult EditorPaneWidget::handleMouse(const tui::MouseEvent& ev) {
  observeLinkInput(tui::Event{ev});
  if (handleLinkMouse(ev)) return widgets::EventHandled;
  if (!Buf || !Cursor) return widgets::EventNotHandled;
  // During a text drag the scrollbars are not asked, so a pointer that crosses one goes on
  // selecting.
  if (!mouseDown) {
    auto [res, handled] = handleScrollbarMouse(ev);
    if (handled) return res;
  }
  const bool sideways = (ev.mod & (tui::ModShift | tui::ModAlt)) != 0;
  if (ev.buttons & (tui::WheelUp | tui::WheelDown | tui::WheelLeft | tui::WheelRight)) {
    if (!Viewport) return widgets::EventHandled;
    if (ev.buttons & tui::WheelUp) {
      if (sideways) {
        Viewport->LeftCol -= kWheelCols;
        clampLeftCol();
      } else {
        scrollUp(kWheelRows);
      }
    } else if (ev.buttons & tui::WheelDown) {
      if (sideways) {
        Viewport->LeftCol += kWheelCols;
        clampLeftCol();
      } else {
        scrollDown(kWheelRows);
      }
    } else {
      // Shift and Alt make no difference for a wheel that is sideways already.
      Viewport->LeftCol += (ev.buttons & tui::WheelLeft) ? -kWheelCols : kWheelCols;
      clampLeftCol();
    }
    return widgets::EventHandled;
  }
  const widgets::Rect r = GetRect();
  const int64_t gutter = GutterWidth();
  const bool inGutter = gutter > 0 && ev.x >= r.X && ev.x < r.X + gutter;

  // Plain pointer movement. It counts as handled just when the hover state changed, so moving
  // along the same gutter line reports nothing new.
  if (ev.buttons == tui::ButtonNone && !mouseDown) {
    const bool oldHover = gutterHover;
    const int64_t oldLine = gutterHoverLine;
    gutterHover = inGutter;
    if (inGutter) gutterHoverLine = rowAt(ev.y - r.Y).bufLine;
    return (gutterHover != oldHover || gutterHoverLine != oldLine) ? widgets::EventHandled
                                                                   : widgets::EventNotHandled;
  }
  // No button while mouseDown is set means the button was let go.
  if (ev.buttons == tui::ButtonNone) return releaseMouse(ev, inGutter);
  if (!(ev.buttons & tui::ButtonPrimary)) return widgets::EventNotHandled;

  if (Undo) Undo->BreakGroup();
  auto [line, col] = mouseToPos(r.X, r.Y, r.W, r.H, ev.x, ev.y);
  // mouseDown stays false on this path, so letting go of the button is treated as movement and
  // does not reach releaseMouse.
  if ((ev.mod & tui::ModAlt) && !mouseDown) {
    ensureMulti();
    syncToMulti();
    Multi->Toggle(static_cast<int>(line), static_cast<int>(col));
    syncFromMulti();
    // With one cursor left the pane goes back to its plain Cursor, which syncFromMulti has just
    // updated.
    if (Multi->Cursors.size() <= 1) Multi.reset();
    scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
    return kCapture;
  }
  // The button was already down, so this is a drag and not a new click; the click count stays as
  // it is.
  if (mouseDown) {
    extendDragSelection(ev.x, ev.y);
    return kCapture;
  }
  mouseDown = true;
  // releaseMouse compares against this cell to tell a gutter click from a drag that ended there.
  mouseDownX = ev.x;
  mouseDownY = ev.y;
  if (isMultiActive()) collapseMulti();
  const int64_t now = nowMillis();
  // A clock that went back never makes a double click.
  if (now >= lastClickTime && now - lastClickTime < kMultiClickMillis && line == lastClickLine &&
      col == lastClickCol)
    ++clickCount;
  else
    clickCount = 1;
  // Stored on each press, so the gap is measured from the previous click and not from the first.
  // Presses at 1000, 1400 and 1800 ms on one spot count 1, 2 and 3.
  lastClickTime = now;
  lastClickLine = line;
  lastClickCol = col;
  if (clickCount == 2) {
    *Cursor = {static_cast<int>(line), static_cast<int>(col)};
    selectWord(line, col);
  } else if (clickCount == 3) {
    // The anchor goes to the line's start and the cursor to the start of the next line, which
    // takes the line break into the selection. The last line has no next one, so there the cursor
    // stops at its end.
    if (Selection) {
      Selection->Start(static_cast<int>(line), 0);
      if (line + 1 < Buf->LineCount())
        *Cursor = {static_cast<int>(line + 1), 0};
      else
        *Cursor = {static_cast<int>(line), static_cast<int>(buffer::RuneCount(Buf->Lines()[static_cast<size_t>(line)]))};
    }
    // A fourth quick click then counts as 1 and places the cursor again.
    clickCount = 0;
  } else {
    *Cursor = {static_cast<int>(line), static_cast<int>(col)};
    // Anchors a selection that is still empty. A drag extends it by moving the cursor; without
    // one, releaseMouse clears it.
    if (Selection) Selection->Start(static_cast<int>(line), static_cast<int>(col));
  }
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
  return kCapture;
}

// Ends the press, then acts on the gutter if the pointer is still on the cell where it went down.
// The marker columns offer the line to OnGutterClick first; if that declines, or the click was
// further right, a fold on the line is toggled.
widgets::EventResult EditorPaneWidget::releaseMouse(const tui::MouseEvent& ev, bool inGutter) {
  mouseDown = false;
  // Comes before the gutter actions, so no scroll tick is still running when a callback is called.
  cancelDragAutoScroll();
  const widgets::Rect r = GetRect();
  if (ev.x == mouseDownX && ev.y == mouseDownY && inGutter) {
    const int64_t firstCols = GutterStyle == "extended" ? 2 : 1;
    if (ev.x < r.X + firstCols && OnGutterClick) {
      auto [line, ok] = gutterLineAt(ev.y - r.Y);
      // Copy: the callback may drop the pane's owner.
      if (ok)
        if (auto cb = OnGutterClick; cb(line)) {
          if (Selection) Selection->Clear();
          return widgets::EventHandled;
        }
    }
    const editorRow row = rowAt(ev.y - r.Y);
    // A row with a phantom index is not a buffer line of its own, so it cannot toggle a fold.
    if (row.phantom < 0 && Folds && row.bufLine >= 0 && row.bufLine < Buf->LineCount() &&
        Folds->FoldAt(static_cast<int>(row.bufLine))) {
      Folds->Resolve();
      Folds->Toggle(static_cast<int>(row.bufLine));
      return widgets::EventHandled;
    }
  }
  // Anchor and cursor at the same place mean that nothing was selected.
  if (Selection && Selection->Active && Selection->Anchor == selection::Position{Cursor->Line, Cursor->Col})
    Selection->Clear();
  return widgets::EventNotHandled;
}

// The flag says whether a scrollbar took the event; when it is false the caller goes on with its
// own handling.
std::pair<widgets::EventResult, bool> EditorPaneWidget::handleScrollbarMouse(const tui::MouseEvent& ev) {
  const tui::Event e{ev};
  if (auto [top, ok] = scrollbar.HandleEvent(e); ok) {
    setTopRow(std::max<int64_t>(top, 0));
    return {scrollbar.dragging ? kCapture : widgets::EventHandled, true};
  }
  // A bar being dragged keeps the mouse even for events that give no new position, so they don't
  // reach the text.
  if (scrollbar.dragging) return {kCapture, true};
  if (auto [left, ok] = hscrollbar.HandleEvent(e); ok) {
    if (Viewport) {
      Viewport->LeftCol = left;
      clampLeftCol();
    }
    return {hscrollbar.dragging ? kCapture : widgets::EventHandled, true};
  }
  if (hscrollbar.dragging) return {kCapture, true};
  return {widgets::EventNotHandled, false};
}

// Accepts just the first row of a wrapped line, where startCol is 0. The line number is returned
// even when the flag is false and may be out of range, so test the flag first.
std::pair<int64_t, bool> EditorPaneWidget::gutterLineAt(int64_t row) {
  const editorRow r = rowAt(row);
  const bool ok = r.phantom < 0 && r.startCol == 0 && r.bufLine >= 0 && Buf && r.bufLine < Buf->LineCount();
  return {r.bufLine, ok};
}

std::pair<int64_t, int64_t> EditorPaneWidget::mouseToPos(int64_t X, int64_t Y, int64_t /*W*/, int64_t /*H*/,
                                                          int64_t x, int64_t y) {
  if (!Buf || Buf->LineCount() == 0) return {0, 0};
  const editorRow row = rowAt(y - Y);
  const int64_t line = std::clamp<int64_t>(row.bufLine, 0, Buf->LineCount() - 1);
  std::string_view text = Buf->Lines()[static_cast<size_t>(line)];
  const int64_t count = buffer::RuneCount(text);
  const int64_t gutter = GutterWidth();
  if (WordWrap) {
    const int64_t relX = std::max<int64_t>(x - X - gutter, 0);
    if (row.phantom < 0 && row.bufLine == line) {
      ui::rowLayout& l = rowLayout(Viewport ? Viewport->Width : 1);
      const int64_t top = Viewport ? Viewport->TopLine : 0;
      // The row counted from the top of the whole layout: if the top line starts at row 30, two of
      // its rows are scrolled off and the pointer is 3 rows down, this is 35.
      const int64_t abs = std::max<int64_t>(l.startRow(top) + topOffset() + (y - Y), 0);
      return {line, l.colAtX(abs, relX)};
    }
    // For rows with no layout position of their own, x is measured from the start of the clamped
    // line.
    return {line, std::min(visualColToBufCol(text, relX, tabSize()), count)};
  }
  const int64_t left = Viewport ? Viewport->LeftCol : 0;
  // With a gutter of 5 and LeftCol 15, a click on the first text cell gives display column 15.
  const int64_t dcol = std::max<int64_t>(x - X - gutter + left, 0);
  return {line, std::min(visualColToBufCol(text, dcol, tabSize()), count)};
}

// The strict counterpart of mouseToPos: the flag is false for the gutter, phantom rows, rows past
// the end and the blank space after a line's text.
std::tuple<int64_t, int64_t, bool> EditorPaneWidget::TextPosAt(int64_t x, int64_t y) {
  const widgets::Rect r = GetRect();
  const int64_t gutter = GutterWidth();
  if (!Buf || x < r.X + gutter || x >= r.X + r.W || y < r.Y || y >= r.Y + r.H) return {0, 0, false};
  const editorRow row = rowAt(y - r.Y);
  if (row.phantom >= 0 || row.bufLine < 0 || row.bufLine >= Buf->LineCount()) return {0, 0, false};
  auto [line, col] = mouseToPos(r.X, r.Y, r.W, r.H, x, y);
  std::string_view text = Buf->Lines()[static_cast<size_t>(line)];
  const int64_t count = buffer::RuneCount(text);
  if (!WordWrap) return {line, col, col < count};
  const int64_t relX = x - r.X - gutter;
  if (relX >= (Viewport ? Viewport->Width : 0) || col >= count) return {line, col, false};
  // The row's characters from its start through col must reach past the pointer.
  int64_t width = 0;
  const std::u32string chars = buffer::DecodeRunes(text);
  const int64_t tab = tabSize();
  for (int64_t i = row.startCol; i <= col && i < count; ++i) {
    const char32_t c = chars[static_cast<size_t>(i)];
    // A tab runs to the next stop: with a tab size of 4 and a width of 2 it ends at 4. A row 3
    // cells wide covers offsets 0 to 2, so at offset 3 the final test fails.
    width = c == U'\t' ? (width / tab + 1) * tab : width + runeCells(c);
  }
  return {line, col, width > relX};
}

// Moves the cursor and leaves the anchor where the press put it. Both drag events and timer ticks
// come through here, and the last call decides whether another tick is needed.
void EditorPaneWidget::extendDragSelection(int64_t x, int64_t y) {
  const widgets::Rect r = GetRect();
  auto [line, col] = mouseToPos(r.X, r.Y, r.W, r.H, x, y);
  *Cursor = {static_cast<int>(line), static_cast<int>(col)};
  scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
  updateDragAutoScroll(x, y);
}

void EditorPaneWidget::updateDragAutoScroll(int64_t x, int64_t y) {
  // Stored before anything can return, because a tick has no pointer position of its own and
  // repeats the latest one.
  dragPointerX = x;
  dragPointerY = y;
  const widgets::Rect r = GetRect();
  const int64_t height = Viewport ? Viewport->Height : r.H;
  // The end is exclusive: with the pane at 0 and a height of 20, row 19 is inside and row 20
  // scrolls.
  const int dir = y < r.Y ? -1 : (y >= r.Y + height ? 1 : 0);
  if (dir == 0) {
    cancelDragAutoScroll();
    return;
  }
  // A timer already running will pick up the new position, so faster mouse movement does not add
  // ticks.
  if (autoScrollTimer || !PostDragAutoScrollTick) return;
  const uint64_t g = ++autoScrollGeneration;
  // The timer thread only posts; it holds no pointer to the pane.
  auto post = PostDragAutoScrollTick;
  auto fire = [post, g] { post(g); };
  autoScrollTimer = AfterFunc ? AfterFunc(kAutoScrollPeriod, std::move(fire))
                              : base::DefaultTimers().AfterFunc(kAutoScrollPeriod, std::move(fire));
}

// The generation goes up even without a timer, because a tick may already have been posted, and
// stopping the timer cannot take that back.
void EditorPaneWidget::cancelDragAutoScroll() {
  ++autoScrollGeneration;
  if (autoScrollTimer) {
    autoScrollTimer->Stop();
    autoScrollTimer.reset();
  }
}

bool EditorPaneWidget::HandleDragAutoScrollTick(uint64_t generation) {
  if (generation != autoScrollGeneration) return false;
  // The timer has fired and must be released first; otherwise updateDragAutoScroll would take it
  // for a running one and the scrolling would stop after one step.
  autoScrollTimer.reset();
  if (!mouseDown || !Cursor) return false;
  extendDragSelection(dragPointerX, dragPointerY);
  return true;
}

}  // namespace zuv::ui
