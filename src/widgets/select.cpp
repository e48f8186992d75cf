/*
 * Combines a text field that filters with a list to pick from, shown either in place or, when
 * Collapsible, in a popup drawn by RenderPopup. Typing reaches the field, whose change handler
 * rebuilds filtered, a list of indexes into Config.Items. selected and scrollTop are positions in
 * filtered, not in Items, so they must be reset or found again when the filter changes. OnChange
 * reports the row being moved to, OnSelect the one picked. Closing clears the query and returns
 * the selection to currentID.
 */
#include "widgets/select.h"

#include <algorithm>

#include "icons/icons.h"
#include "unicode/unicode.h"

namespace zuv::widgets {
namespace {

constexpr term::Style StyleItem = 6;
constexpr term::Style StyleItemSelected = 7;

// Maps one code point to one code point, so the length stays the same.
std::u32string Lower(std::u32string s) {
  for (char32_t& r : s) r = unicode::ToLower(r);
  return s;
}

// Text of spaces alone gives an empty string, which filter treats as no query.
std::u32string Trim(const std::u32string& s) {
  size_t a = 0, b = s.size();
  while (a < b && unicode::IsSpace(s[a])) ++a;
  while (b > a && unicode::IsSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::shared_ptr<SelectWidget> NewSelectWidget(SelectConfig c) { return std::make_shared<SelectWidget>(std::move(c)); }

SelectWidget::SelectWidget(SelectConfig c) : Config(std::move(c)) {
  divider = std::make_shared<DividerWidget>();
  InputConfig ic;
  ic.Placeholder = Config.Placeholder;
  // The field is owned by this widget; its handler must not keep it alive.
  SelectWidget* self = this;
  std::weak_ptr<int> alive = alive_;
  ic.OnChange = [self, alive](const std::string&) {
    if (!alive.expired()) self->onFieldChange();
  };
  input = NewInputWidget(std::move(ic));
  // Needs the field to exist, since the query is read from it. It is empty here, so all items are
  // listed.
  filter();
}

// Matches the query anywhere in the label, ignoring case and outer spaces. Indexes are added in
// item order.
void SelectWidget::filter() {
  std::u32string q = Lower(Trim(DecodeRunes(input->Text())));
  filtered.clear();
  for (size_t i = 0; i < Config.Items.size(); ++i) {
    if (q.empty() || Lower(DecodeRunes(Config.Items[i].Label)).find(q) != std::u32string::npos)
      filtered.push_back(static_cast<int64_t>(i));
  }
}

void SelectWidget::onFieldChange() {
  // Set while setOpen clears the field, so that the clearing is not taken for typing and does not
  // open the popup again.
  if (suppress) return;
  if (Config.Collapsible && !open) setOpen(true);
  filter();
  // The old positions belong to the previous filter, so the first match becomes the selection and
  // is reported below.
  selected = 0;
  scrollTop = 0;
  auto cb = Config.OnChange;
  if (cb && !filtered.empty()) cb(Config.Items[static_cast<size_t>(filtered[0])].ID);
}

void SelectWidget::resetBar() {
  // An empty range ends a drag and forgets the track, so a bar that is no longer drawn cannot be
  // hit.
  bool ended = bar.interaction.configure(newScrollRange(0, 0, 0), {});
  auto cb = pointerCaptureInvalidated;
  if (ended && cb) cb();
}

bool SelectWidget::CancelPointerCapture() {
  bool was = bar.interaction.endDrag();
  auto cb = pointerCaptureInvalidated;
  if (was && cb) cb();
  return was;
}

void SelectWidget::setOpen(bool o) {
  if (!o) {
    // This branch also runs when already closed. filter must come before syncSelectedToCurrent,
    // which searches the filtered rows: with the query still applied, the current item could be
    // absent.
    CancelPointerCapture();
    open = false;
    suppress = true;
    input->SetText("");
    suppress = false;
    filter();
    syncSelectedToCurrent();
    return;
  }
  bool was = open;
  open = true;
  auto cb = Config.OnOpen;
  // Called only on the change from closed to open, after open is set, so the handler sees the new
  // state.
  if (!was && cb) cb();
}

// Falls back to the first row when the current item is not among the filtered ones.
void SelectWidget::syncSelectedToCurrent() {
  selected = 0;
  for (size_t i = 0; i < filtered.size(); ++i)
    if (Config.Items[static_cast<size_t>(filtered[i])].ID == currentID) {
      selected = static_cast<int64_t>(i);
      return;
    }
}

// Shows the choice as the field's placeholder, leaving the query text free, and calls no handler.
// An id that no item has is shown as it is.
void SelectWidget::SetSelectedID(const std::string& id) {
  currentID = id;
  std::string label = id;
  for (const SelectItem& it : Config.Items)
    if (it.ID == id) {
      label = it.Label;
      break;
    }
  input->Config.Placeholder = label;
  syncSelectedToCurrent();
}

void SelectWidget::ClosePopup() {
  if (open) setOpen(false);
}

void SelectWidget::commitSelection() {
  // Fails when the filter matches nothing, so Enter then picks nothing.
  if (selected < 0 || selected >= static_cast<int64_t>(filtered.size())) return;
  currentID = Config.Items[static_cast<size_t>(filtered[static_cast<size_t>(selected)])].ID;
  auto cb = Config.OnSelect;
  // A separate copy, so a handler that calls SetSelectedID does not change the id it was given.
  std::string id = currentID;
  if (cb) cb(id);
}

void SelectWidget::notifyChange() {
  auto cb = Config.OnChange;
  if (cb && selected >= 0 && selected < static_cast<int64_t>(filtered.size()))
    cb(Config.Items[static_cast<size_t>(filtered[static_cast<size_t>(selected)])].ID);
}

int64_t SelectWidget::Height() {
  if (Config.Collapsible) return 1;
  // Counts the field, plus two dividers if shown, on top of the items. It uses Config.Items rather
  // than filtered, so typing does not resize the widget. Five items with dividers give 8 rows;
  // twenty give the limit of 11.
  int64_t h = static_cast<int64_t>(Config.Items.size()) + (Config.ShowDivider ? 3 : 1);
  return std::min<int64_t>(h, 11);
}

void SelectWidget::SetFocused(bool f) {
  focused = f;
  input->SetFocused(f);
  if (!f && Config.Collapsible) setOpen(false);
}

int64_t SelectWidget::popupHeight() const {
  // With no match the popup still keeps one empty row.
  return std::clamp<int64_t>(static_cast<int64_t>(filtered.size()), 1, 8);
}

int64_t SelectWidget::visibleListH() {
  if (Config.Collapsible) return popupHeight();
  return Height() - (Config.ShowDivider ? 3 : 1);
}

// Scrolls by the least amount: with 8 rows from 0, selecting row 8 gives scrollTop 1. A row
// already in view moves nothing.
void SelectWidget::ensureVisible(int64_t rows) {
  if (rows <= 0) return;
  if (selected < scrollTop) scrollTop = selected;
  if (selected >= scrollTop + rows) scrollTop = selected - rows + 1;
}

void SelectWidget::drawBar(Surface& s, Rect local, Rect hit, int64_t rows) {
  // scrollTop must be clamped before this, or the thumb and the drawn rows would disagree, as the
  // range clamps its own copy.
  bool ended = bar.Draw(s, newScrollRange(rows, static_cast<int64_t>(filtered.size()), scrollTop), {local, hit});
  auto cb = pointerCaptureInvalidated;
  if (ended && cb) cb();
}

void SelectWidget::Render(Surface& s) {
  auto [w, h] = s.Size();
  if (w <= 0 || h <= 0) {
    resetBar();
    return;
  }
  int64_t fr = fieldRow();
  if (Config.ShowDivider) {
    divider->SetRect({rect.X, rect.Y, w, 1});
    auto sub = s.Sub({0, 0, w, 1});
    divider->Render(*sub);
  }
  // The last two columns are kept from the field; the first of them holds the chevron.
  input->SetRect({rect.X, rect.Y + fr, w - 2, 1});
  {
    auto sub = s.Sub({0, fr, w - 2, 1});
    input->Render(*sub);
  }
  bool up = Config.Collapsible ? open : focused;
  s.SetCell(w - 2, fr, StyledCell(icons::Rune(up ? "chevron-up" : "chevron-down"), StyleMuted));
  if (Config.Collapsible) {
    // While open, the bar is left alone: RenderPopup configures it, and a reset here would end a
    // drag at each draw.
    if (!open) resetBar();
    return;
  }
  int64_t top = fr + 1;
  if (Config.ShowDivider) {
    auto sub = s.Sub({0, top, w, 1});
    divider->Render(*sub);
    ++top;
  }
  int64_t vh = h - top;
  if (vh <= 0) {
    resetBar();
    return;
  }
  int64_t n = static_cast<int64_t>(filtered.size());
  // The filter may have shortened the list since the last draw. The selection is not scrolled into
  // view here, so the wheel can move away from it.
  scrollTop = std::clamp<int64_t>(scrollTop, 0, std::max<int64_t>(n - vh, 0));
  for (int64_t i = 0; i < vh && scrollTop + i < n; ++i) {
    int64_t idx = scrollTop + i;
    term::Style st = idx == selected ? StyleItemSelected : StyleItem;
    s.ClearRect(0, top + i, w, 1, st);
    s.DrawText(1, top + i, Config.Items[static_cast<size_t>(filtered[static_cast<size_t>(idx)])].Label, w - 1, st);
  }
  drawBar(s, {w - 1, top, 1, vh}, {rect.X + w - 1, rect.Y + top, 1, vh}, vh);
}

// Opens below the field, with two rows added for the border. It moves above only if it would pass
// the lower bound, fits above and has more room there. With bounds of rows 0 to 23, a field at row
// 20 and 8 items, the end would be 31, so it goes to rows 10 to 19. Bounds without height are
// ignored.
Rect SelectWidget::PopupRect() {
  int64_t ph = popupHeight();
  Rect r{rect.X, rect.Y + 1, rect.W, ph + 2};
  if (popupBounds.H > 0) {
    int64_t bottom = popupBounds.Y + popupBounds.H;
    if (rect.Y + ph + 3 > bottom) {
      int64_t above = rect.Y - ph - 2;
      if (above >= popupBounds.Y && rect.Y - popupBounds.Y > bottom - rect.Y - 1) r.Y = above;
    }
  }
  return r;
}

void SelectWidget::RenderPopup(Surface& s) {
  auto [W, H] = s.Size();
  // The border takes two rows and two columns; nothing is left for items at this size.
  if (W <= 2 || H <= 2) {
    resetBar();
    return;
  }
  int64_t vh = H - 2, n = static_cast<int64_t>(filtered.size());
  // Key moves assume popupHeight rows; this repeats the step for the height the surface really
  // has.
  ensureVisible(vh);
  scrollTop = std::clamp<int64_t>(scrollTop, 0, std::max<int64_t>(n - vh, 0));
  s.ClearRect(0, 0, W, H, StyleItem);
  s.DrawBorder(0, 0, W, H, Box.Borders.Horizontal ? Box.Borders : term::RoundedBorderSet, StyleBorder);
  for (int64_t i = 0; i < vh && scrollTop + i < n; ++i) {
    int64_t idx = scrollTop + i;
    term::Style st = idx == selected ? StyleItemSelected : StyleItem;
    s.ClearRect(1, i + 1, W - 2, 1, st);
    s.DrawText(2, i + 1, Config.Items[static_cast<size_t>(filtered[static_cast<size_t>(idx)])].Label, W - 4, st);
  }
  // The surface has popup coordinates, while the hit track needs screen cells, so the popup must
  // be placed at PopupRect for the bar to be hit.
  Rect pr = PopupRect();
  drawBar(s, {W - 2, 1, 1, vh}, {pr.X + W - 2, pr.Y + 1, 1, vh}, vh);
}

EventResult SelectWidget::HandleEvent(const tui::Event& ev) {
  // Asked first, so that a drag goes on when the pointer leaves the track and its release is not
  // taken for something else.
  ScrollbarResult br = bar.HandleEvent(ev);
  if (br.Result != EventNotHandled) {
    scrollTop = br.Offset;
    return br.Result;
  }
  if (const tui::MouseEvent* m = AsMouse(ev)) return handleMouse(*m);
  if (const tui::KeyEvent* k = AsKey(ev)) return handleKey(*k);
  return EventNotHandled;
}

EventResult SelectWidget::handleKey(const tui::KeyEvent& k) {
  bool closedCollapsible = Config.Collapsible && !open;
  int64_t n = static_cast<int64_t>(filtered.size());
  switch (k.key) {
    case tui::KeyEnter:
      if (closedCollapsible) {
        setOpen(true);
        return EventHandled;
      }
      // Commit before closing: closing resets the filter, after which selected would point to
      // another row.
      commitSelection();
      if (Config.Collapsible) setOpen(false);
      return EventHandled;
    case tui::KeyUp:
    case tui::KeyDown:
      // The first arrow key only opens the popup and leaves the selection where it is.
      if (closedCollapsible) {
        setOpen(true);
        return EventHandled;
      }
      if (k.key == tui::KeyUp && selected > 0) {
        --selected;
        ensureVisible(visibleListH());
        notifyChange();
      } else if (k.key == tui::KeyDown && selected < n - 1) {
        ++selected;
        ensureVisible(visibleListH());
        notifyChange();
      }
      // Also handled at either end of the list, where nothing moves and OnChange stays quiet.
      return EventHandled;
    case tui::KeyEsc:
      // The first Esc closes an open popup; OnDismiss needs another one, or a list without a
      // popup.
      if (Config.Collapsible && open) {
        setOpen(false);
      } else {
        auto cb = Config.OnDismiss;
        if (cb) cb();
      }
      return EventHandled;
    default: {
      // Other keys edit the field, and a change of its text comes back through onFieldChange. The
      // local pointer keeps the field alive if a handler drops this widget.
      std::shared_ptr<InputWidget> field = input;
      return field->HandleEvent(k);
    }
  }
}

EventResult SelectWidget::handleMouse(const tui::MouseEvent& m) {
  bool wheel = m.buttons & (tui::WheelUp | tui::WheelDown);
  bool down = (m.buttons & tui::ButtonPrimary) != 0;
  // True only for the report in which the button goes down. wasPressed is updated before any
  // return, so a press that began elsewhere does not count as new when it is dragged in.
  bool fresh = down && !wasPressed;
  wasPressed = down;
  // The wheel moves the list by three rows and leaves the selection alone.
  if (wheel) {
    if (!rect.Contains(m.x, m.y)) return EventNotHandled;
    if (m.buttons & tui::WheelUp)
      scrollTop = std::max<int64_t>(scrollTop - 3, 0);
    else
      scrollTop = std::min(scrollTop + 3, std::max<int64_t>(static_cast<int64_t>(filtered.size()) - visibleListH(), 0));
    return EventHandled;
  }
  if (!down) return EventNotHandled;
  if (Config.Collapsible) {
    // Only the press edge toggles or picks: motion reports with the button held repeat it.
    if (!fresh) return EventNotHandled;
    if (open) {
      Rect p = PopupRect();
      // The upper and lower border rows are left out, so the first item is at p.Y + 1. With p.Y =
      // 5 and scrollTop 2, a press at y = 7 picks row 7 - 5 - 1 + 2 = 3.
      if (m.x >= p.X && m.x < p.X + p.W && m.y > p.Y && m.y < p.Y + p.H - 1) {
        int64_t row = m.y - p.Y - 1 + scrollTop;
        if (row >= 0 && row < static_cast<int64_t>(filtered.size())) {
          selected = row;
          notifyChange();
          commitSelection();
        }
        // Comes after the pick because closing rebuilds filtered. A press on an empty row closes
        // without picking.
        setOpen(false);
        return EventHandled;
      }
    }
    if (m.y == rect.Y && m.x >= rect.X && m.x < rect.X + rect.W) {
      setOpen(!open);
      return EventHandled;
    }
    // A press elsewhere closes the popup but is reported as not handled, so another widget can
    // still take it.
    if (open) setOpen(false);
    return EventNotHandled;
  }
  int64_t top = rect.Y + listTop();
  if (m.y < top) {
    // Presses and drags on the field belong to the field.
    std::shared_ptr<InputWidget> field = input;
    return field->HandleEvent(m);
  }
  if (!fresh) return EventNotHandled;
  int64_t row = m.y - top + scrollTop;
  // The row test alone is not enough: a press beside or below the widget can also work out to a
  // valid row.
  if (!rect.Contains(m.x, m.y) || row < 0 || row >= static_cast<int64_t>(filtered.size())) return EventNotHandled;
  selected = row;
  notifyChange();
  auto cb = Config.OnSelect;
  std::string id = Config.Items[static_cast<size_t>(filtered[static_cast<size_t>(row)])].ID;
  if (cb) cb(id);
  return EventHandled;
}

// Tests the layers from top to bottom, as they cover each other: a running drag, the popup, then
// the widget itself. A point outside both gives an empty string.
std::string SelectWidget::PointerShapeAt(int64_t x, int64_t y) {
  if (bar.Dragging()) return "default";
  if (HasPopup()) {
    Rect p = PopupRect();
    if (p.Contains(x, y)) {
      if (p.W <= 2 || p.H <= 2) return "default";
      if (x == p.X || x == p.X + p.W - 1 || y == p.Y || y == p.Y + p.H - 1) return "default";
      if (bar.interaction.geometry.hitTrack.Contains(x, y)) return "default";
      int64_t row = y - p.Y - 1 + scrollTop;
      return row < static_cast<int64_t>(filtered.size()) ? "pointer" : "default";
    }
  }
  if (!rect.Contains(x, y)) return "";
  Rect field = input->GetRect();
  // The field has no rectangle until the first Render, so the same place is worked out here.
  if (field.Empty()) field = {rect.X, rect.Y + fieldRow(), rect.W - 2, 1};
  if (Config.Collapsible) {
    if (!open) return "pointer";
    return field.Contains(x, y) ? "text" : "pointer";
  }
  if (bar.interaction.geometry.hitTrack.Contains(x, y)) return "default";
  int64_t ly = y - rect.Y;
  // With dividers, row 0 and row 2 are lines around the field in row 1 and cannot be clicked.
  if (Config.ShowDivider && (ly == 0 || ly == 2)) return "default";
  if (ly == fieldRow()) return field.Contains(x, y) ? "text" : "default";
  int64_t row = ly - listTop() + scrollTop;
  return (row >= 0 && row < static_cast<int64_t>(filtered.size())) ? "pointer" : "default";
}

}  // namespace zuv::widgets
