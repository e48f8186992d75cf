/*
 * Implements a one-line tab strip with drag reordering and a title bar with an optional badge and
 * dropdown. Rendering the strip records which columns each tab, action and overflow marker covers;
 * mouse handling and pointer shapes look positions up in those spans, so they depend on the last
 * draw. A press on a tab starts a gesture, later reports move its drop target, and the release
 * reports the reorder to the owner, which changes the items itself. The gesture follows its tab by
 * identity rather than index, so the items may be replaced meanwhile.
 */
#include "widgets/tabs.h"

#include <cstdlib>

#include "icons/icons.h"
#include "term/keys.h"
#include "textwidth/textwidth.h"
#include "widgets/labels.h"

namespace zuv::widgets {
namespace {

// Tabs without an ID are told apart by label; if two share an identity, the first one is found.
std::string tabItemIdentity(const TabItem& t) { return t.ID.empty() ? t.Label : t.ID; }

std::string FirstRuneOf(std::string_view icon) {
  char32_t r = icons::Rune(icon);
  return r ? EncodeRunes(std::u32string(1, r)) : std::string();
}

}  // namespace

// Drag state.

void TabDragState::Begin(int64_t index, std::string identity, int64_t x) {
  // The target starts as the pressed tab, so a release before any move yields equal indexes and no
  // reorder.
  pressedIndex = targetIndex = index;
  sourceID = std::move(identity);
  pressX = x;
  active = true;
  dragging = false;
}

void TabDragState::Update(int64_t x, int64_t target) {
  if (!active) return;
  // A move of one cell still counts as a click. After a press at 10, column 11 changes nothing and
  // 12 starts the drag, which then continues even if the pointer returns.
  if (!dragging && std::llabs(x - pressX) >= 2) dragging = true;
  // A negative target, meaning no tab was found, keeps the previous one.
  if (dragging && target >= 0) targetIndex = target;
}

TabDragState::Ended TabDragState::End() {
  // The result is taken before Cancel() touches the state it is built from.
  Ended e{pressedIndex, targetIndex, dragging};
  Cancel();
  return e;
}

// Tab strip.

void TabsWidget::SetFocused(bool f) {
  // The cursor goes to the active tab only when focus is gained; a repeated call with true leaves
  // it where the user moved it.
  if (f && !focused) selected = activeIndex();
  focused = f;
}

void TabsWidget::SetItems(std::vector<TabItem> items) {
  Config.Items = std::move(items);
  // The new list may have moved or lost the tab being dragged.
  validateGestureSource();
}

void TabsWidget::SetActive(const std::string& id) {
  // An id that matches no tab leaves none active.
  for (TabItem& t : Config.Items) t.Active = t.ID == id;
}

void TabsWidget::SetDirty(const std::string& id, bool dirty) {
  for (TabItem& t : Config.Items)
    if (t.ID == id) {
      t.Dirty = dirty;
      return;
    }
}

std::string TabsWidget::ActiveID() const {
  for (const TabItem& t : Config.Items)
    if (t.Active) return t.ID;
  return "";
}

// Without an active tab this gives 0, even for an empty list, so callers must check the index
// against the item count.
int64_t TabsWidget::activeIndex() const {
  for (size_t i = 0; i < Config.Items.size(); ++i)
    if (Config.Items[i].Active) return static_cast<int64_t>(i);
  return 0;
}

bool TabsWidget::CancelPointerCapture() {
  // The state is read first and cleared before the callback runs, so the callback sees a finished
  // gesture and is called only if there was one.
  bool was = drag.Active();
  drag.Cancel();
  wasPressed = false;
  auto cb = pointerCaptureInvalidated;
  if (was && cb) cb();
  return was;
}

bool TabsWidget::InvalidatePointerInteraction() {
  bool was = drag.Active();
  // The old spans are dropped too, so until the next draw no click can hit a tab at its former
  // place.
  ClearRenderedGeometry();
  CancelPointerCapture();
  return was;
}

void TabsWidget::ClearRenderedGeometry() {
  tabSpans.clear();
  actionSpans.clear();
  hiddenTabs.clear();
  overSpan = {};
}

// Finds the dragged tab again by identity and updates its index. If the tab is gone, or the
// owner's check fails, the gesture is cancelled; callers must stop on false.
bool TabsWidget::validateGestureSource() {
  if (!drag.Active()) return false;
  auto valid = Config.PointerInteractionValid;
  if (valid && !valid()) {
    CancelPointerCapture();
    return false;
  }
  for (size_t i = 0; i < Config.Items.size(); ++i) {
    if (tabItemIdentity(Config.Items[i]) == drag.SourceID()) {
      drag.SetSourceIndex(static_cast<int64_t>(i));
      return true;
    }
  }
  CancelPointerCapture();
  return false;
}

// One blank on each side, plus a marker and another blank when dirty: a label of 4 cells takes 6,
// or 8 if dirty. drawTab() must use the same number of cells.
int64_t TabsWidget::tabWidth(const TabItem& t) const { return textwidth::String(t.Label) + (t.Dirty ? 4 : 2); }

// Draws one tab from x, limited by avail, records the columns it covers and returns the column
// after it, where the next tab starts.
int64_t TabsWidget::drawTab(Surface& s, int64_t i, int64_t x, int64_t avail) {
  const TabItem& t = Config.Items[static_cast<size_t>(i)];
  term::Style st = t.Active ? StyleTabActive : StyleTabInactive;
  // The keyboard cursor's style hides the active style while the strip has focus.
  if (focused && selected == i) st = StyleTabCursor;
  s.SetCell(x, 0, StyledCell(U' ', st));
  int64_t labelX = x + 1;
  if (t.Dirty) {
    s.SetCell(x + 1, 0, StyledCell(icons::Rune("dirty"), StyleWarning));
    s.SetCell(x + 2, 0, StyledCell(U' ', st));
    labelX = x + 3;
  }
  int64_t end = s.DrawText(labelX, 0, t.Label, avail, st);
  if (end < avail) {
    s.SetCell(end, 0, StyledCell(U' ', st));
    ++end;
  }
  tabSpans[static_cast<size_t>(i)] = {x, end};
  return end;
}

void TabsWidget::Render(Surface& s) {
  validateGestureSource();
  auto inner = RenderBox(s);
  int64_t w = inner->Size().W;
  if (w <= 0) {
    ClearRenderedGeometry();
    CancelPointerCapture();
    return;
  }
  inner->ClearRect(0, 0, w, 1, 0);
  int64_t actionsW = 0;
  for (const TabAction& a : Config.Actions) actionsW += textwidth::String(a.Icon) + 2;
  int64_t total = 0;
  for (const TabItem& t : Config.Items) total += tabWidth(t);
  int64_t avail = w - actionsW;
  bool overflow = total > avail;
  // The overflow marker needs three cells, taken from the space for the tabs.
  if (overflow) avail -= 3;
  if (avail <= 0) {
    ClearRenderedGeometry();
    CancelPointerCapture();
    return;
  }
  int64_t n = static_cast<int64_t>(Config.Items.size());
  // One span per item, empty until drawn, so indexes match Config.Items and a hidden tab cannot be
  // hit.
  tabSpans.assign(static_cast<size_t>(n), ColSpan{});
  hiddenTabs.clear();
  overSpan = {};
  actionSpans.clear();
  if (!overflow) {
    int64_t x = (Config.Align == "center" && total < avail) ? (avail - total) / 2 : 0;
    for (int64_t i = 0; i < n; ++i) x = drawTab(*inner, i, x, avail);
  } else {
    // The active tab is always kept, then the others in order as long as they fit. With 20 cells,
    // an active tab of 8 and others of 6, 7 and 5, the budget of 12 admits the 6, skips the 7 and
    // still admits the 5.
    std::vector<bool> shown(static_cast<size_t>(n), false);
    int64_t active = activeIndex();
    if (active < n) {
      shown[static_cast<size_t>(active)] = true;
      int64_t budget = avail - tabWidth(Config.Items[static_cast<size_t>(active)]);
      for (int64_t i = 0; i < n; ++i) {
        if (i == active) continue;
        int64_t tw = tabWidth(Config.Items[static_cast<size_t>(i)]);
        if (tw <= budget) {
          shown[static_cast<size_t>(i)] = true;
          budget -= tw;
        }
      }
    }
    for (int64_t i = 0; i < n; ++i)
      if (!shown[static_cast<size_t>(i)]) hiddenTabs.push_back(i);
    // Shown tabs are drawn in item order, whatever order they were chosen in.
    int64_t x = 0;
    for (int64_t i = 0; i < n; ++i)
      if (shown[static_cast<size_t>(i)]) x = drawTab(*inner, i, x, avail);
    overSpan = {avail, avail + 3};
    // The marker stands in for the hidden tabs: it takes the cursor style when the cursor is on
    // one of them, and shows the warning icon when one is flagged.
    bool selectedHidden = false, flagged = false;
    for (int64_t h : hiddenTabs) {
      if (h == selected) selectedHidden = true;
      if (Config.Items[static_cast<size_t>(h)].Flagged) flagged = true;
    }
    term::Style st = (focused && selectedHidden) ? StyleTabCursor : StyleTabInactive;
    inner->SetCell(avail, 0, flagged ? StyledCell(icons::Rune("dirty"), StyleWarning) : StyledCell(U' ', st));
    inner->SetCell(avail + 1, 0, StyledCell(U'\u00BB', st));
    inner->SetCell(avail + 2, 0, StyledCell(U' ', st));
  }
  int64_t x = w - actionsW;
  for (const TabAction& a : Config.Actions) {
    inner->SetCell(x, 0, StyledCell(U' ', StyleTabInactive));
    int64_t end = inner->DrawText(x + 1, 0, a.Icon, w, StyleTabInactive);
    inner->SetCell(end, 0, StyledCell(U' ', StyleTabInactive));
    actionSpans.push_back({x, end + 1});
    x = end + 1;
  }
  // Drawn last, because it needs the spans of this pass and overwrites a cell of the target tab.
  int64_t ind = dropIndicatorX();
  if (ind >= 0 && ind < w) inner->SetCell(ind, 0, StyledCell(U'\u2502', StyleBorderActive));
}

int64_t TabsWidget::dropIndicatorX() const {
  if (!drag.Dragging()) return -1;
  int64_t target = drag.Target(), from = drag.From();
  if (target == from || target < 0 || target >= static_cast<int64_t>(tabSpans.size())) return -1;
  ColSpan sp = tabSpans[static_cast<size_t>(target)];
  if (sp.Empty()) return -1;
  // A tab moved left lands before its target, one moved right lands after it, so the line is on
  // the first or the last cell of the target.
  return target < from ? sp.Start : sp.End - 1;
}

// Picks the first visible tab whose middle lies right of the column, or else the last visible one.
// With spans 0 to 6 and 6 to 12, column 2 gives tab 0, column 3 gives tab 1, and so does 20.
// Without visible tabs it is -1.
int64_t TabsWidget::dropTargetAt(int64_t col) const {
  int64_t last = -1;
  for (size_t i = 0; i < tabSpans.size(); ++i) {
    ColSpan sp = tabSpans[i];
    if (sp.Empty()) continue;
    if (sp.Start + (sp.End - sp.Start) / 2 > col) return static_cast<int64_t>(i);
    last = static_cast<int64_t>(i);
  }
  return last;
}

// Takes off margin, border and left padding, since the spans count from the inner edge of the box.
int64_t TabsWidget::stripColumn(int64_t x) const {
  return x - rect.X - Box.MarginLeft - (Box.BorderLeft ? 1 : 0) - Box.PaddingLeft;
}

std::string TabsWidget::PointerShapeAt(int64_t x, int64_t y) {
  // This comes before the bounds check, so the shape stays while a drag leaves the strip.
  if (drag.Dragging()) return "grabbing";
  if (!rect.Contains(x, y)) return "";
  int64_t lx = stripColumn(x);
  for (const ColSpan& a : actionSpans)
    if (a.Contains(lx)) return "pointer";
  if (Config.OnOverflow && overSpan.End > 0 && overSpan.Contains(lx)) return "pointer";
  for (const ColSpan& t : tabSpans)
    if (t.Contains(lx)) return "pointer";
  return "";
}

EventResult TabsWidget::HandleEvent(const tui::Event& ev) {
  if (const tui::MouseEvent* m = AsMouse(ev)) return handleMouse(*m);
  if (const tui::KeyEvent* k = AsKey(ev)) return handleKey(*k);
  return EventNotHandled;
}

EventResult TabsWidget::handleMouse(const tui::MouseEvent& m) {
  if (m.buttons == tui::ButtonNone) {
    wasPressed = false;
    // The check also refreshes the source index, so From is right even if the items changed during
    // the drag.
    if (!drag.Active() || !validateGestureSource()) return EventNotHandled;
    TabDragState::Ended e = drag.End();
    auto onReorder = Config.OnReorder;
    if (e.Drag && e.To != e.From && onReorder) onReorder(e.From, e.To);
    return e.Drag ? EventHandled : EventNotHandled;
  }
  bool primary = (m.buttons & tui::ButtonPrimary) != 0;
  // An active gesture is handled before the bounds check, so it can continue outside the strip.
  if (drag.Active() && primary) {
    if (!validateGestureSource()) return EventNotHandled;
    drag.Update(m.x, dropTargetAt(stripColumn(m.x)));
    return drag.Dragging() ? EventCapture : EventHandled;
  }
  if (!PressEdge(m, &wasPressed)) return EventNotHandled;
  if (!rect.Contains(m.x, m.y)) return EventNotHandled;
  int64_t lx = stripColumn(m.x);
  for (size_t i = 0; i < actionSpans.size() && i < Config.Actions.size(); ++i) {
    if (!actionSpans[i].Contains(lx)) continue;
    auto cb = Config.Actions[i].OnClick;
    if (cb) cb(m.x, m.y + 1);
    return EventHandled;
  }
  if (Config.OnOverflow && !overSpan.Empty() && overSpan.Contains(lx)) {
    auto cb = Config.OnOverflow;
    cb(m.x, m.y);
    return EventHandled;
  }
  for (size_t i = 0; i < tabSpans.size() && i < Config.Items.size(); ++i) {
    if (!tabSpans[i].Contains(lx)) continue;
    int64_t index = static_cast<int64_t>(i);
    selected = index;
    // The identity is taken before the click callback, which may replace the items; the gesture
    // then still follows the pressed tab.
    std::string identity = tabItemIdentity(Config.Items[i]);
    auto onClick = Config.OnTabClick;
    if (onClick) onClick(index);
    if (Config.Reorderable && Config.OnReorder) {
      drag.Begin(index, identity, m.x);
      return EventCapture;
    }
    return EventHandled;
  }
  return EventNotHandled;
}

EventResult TabsWidget::handleKey(const tui::KeyEvent& k) {
  int64_t n = static_cast<int64_t>(Config.Items.size());
  if (!focused || n == 0) return EventNotHandled;
  // The cursor may point past the end after the items have been replaced.
  if (selected < 0 || selected >= n) selected = 0;
  if (k.key == tui::KeyLeft) {
    selected = selected == 0 ? n - 1 : selected - 1;
    return EventHandled;
  }
  if (k.key == tui::KeyRight) {
    selected = selected == n - 1 ? 0 : selected + 1;
    return EventHandled;
  }
  if (k.key == tui::KeyEnter || (k.key == tui::KeyRune && term::KeyRune(k) == U' ')) {
    bool hidden = false;
    for (int64_t h : hiddenTabs) hidden = hidden || h == selected;
    // A hidden tab is not activated directly; Enter or space opens the overflow menu at its marker
    // instead.
    if (hidden) {
      auto cb = Config.OnOverflow;
      if (cb) cb(rect.X + overSpan.Start, rect.Y);
    } else {
      auto cb = Config.OnTabClick;
      if (cb) cb(selected);
    }
    return EventHandled;
  }
  return EventNotHandled;
}

// Title bar.

void TitleWidget::UpdateConfig(TitleConfig c) {
  Config = std::move(c);
  if (Config.Menu.empty()) {
    dropdown.reset();
    return;
  }
  DropdownConfig dc;
  dc.Label = Config.Icon.empty() ? FirstRuneOf("more") : Config.Icon;
  dc.Entries = Config.Menu;
  dc.Style = Config.Style;
  BoxModel box;
  if (Config.Padded) box.PaddingLeft = box.PaddingRight = 1;
  dc.Box = box;
  dc.OnMenu = Config.OnMenu;
  // An existing dropdown is updated in place rather than replaced, so the widget object survives a
  // config change.
  if (dropdown)
    dropdown->UpdateConfig(std::move(dc));
  else
    dropdown = NewDropdownWidget(std::move(dc));
}

void TitleWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  int64_t w = inner->Size().W;
  if (w <= 0) return;
  // Space is given out from the right: first the dropdown, then the badge, and the title gets what
  // is left up to this limit.
  int64_t right = w;
  if (auto dd = dropdown) {
    int64_t bw = dd->Width();
    right = w - bw;
    Point o = contentOrigin();
    // The dropdown gets its place in screen coordinates for events, while the surface below is cut
    // in inner coordinates.
    dd->SetRect({o.X + right, o.Y, bw, 1});
    auto sub = inner->Sub({right, 0, bw, 1});
    dd->Render(*sub);
  }
  if (!Config.Badge.empty()) {
    int64_t left = right - textwidth::String(Config.Badge);
    // The badge is left out if it would reach the first column; otherwise one blank separates it
    // from the title. With 20 cells, a dropdown of 3 and a badge of 4, it starts at 13 and the
    // title ends before 12.
    if (left > 0) {
      inner->DrawText(left, 0, Config.Badge, right, StyleMuted);
      right = left - 1;
    }
  }
  int64_t x = 0;
  for (char32_t r : DecodeRunes(Config.Title)) {
    int64_t cw = textwidth::Rune(r) > 1 ? 2 : 1;
    // A wide rune that would cross the limit is dropped whole.
    if (x + cw > right) break;
    term::Cell c = StyledCell(r, Config.Style);
    c.Bold = true;
    inner->SetCell(x, 0, c);
    x += cw;
  }
}

EventResult TitleWidget::HandleEvent(const tui::Event& ev) {
  // The local pointer keeps the dropdown alive if a callback calls UpdateConfig() and resets the
  // member during the event.
  auto dd = dropdown;
  if (dd && dd->HandleEvent(ev) == EventHandled) return EventHandled;
  return EventNotHandled;
}

}  // namespace zuv::widgets
