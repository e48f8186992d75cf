/*
 * Draws a menu with its chain of open submenus and turns keys and mouse events into highlights,
 * opened submenus and callbacks. Each open submenu is another ContextMenuWidget owned by its
 * parent through Submenu, with a plain pointer back. The root handles events for the whole chain:
 * keys act on the deepest level, the mouse on the deepest level under the pointer. Rendering
 * stores each level's rectangle, so a level must have been drawn before the mouse can find it.
 * Press state and callbacks are used from the root alone.
 */
#include "ui/workbench/contextmenu_widget.h"

#include <algorithm>
#include <atomic>

#include "icons/icons.h"
#include "textwidth/textwidth.h"

namespace zuv::ui {

using widgets::EventResult;

namespace {

constexpr term::Style kRowStyle = 6;
constexpr term::Style kSelectedStyle = 7;
constexpr term::Style kMenuBorder = 11;
constexpr term::Style kMutedStyle = 58;

// Numbers start at 1, which leaves 0 to mean no menu. A number is not reused when a submenu is
// destroyed, whereas a new submenu could get the address of an old one.
uint64_t nextLevelId() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

bool inBox(const widgets::Rect& r, int64_t x, int64_t y) {
  return x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
}

}  // namespace

ContextMenuWidget::ContextMenuWidget() : id_(nextLevelId()) {}

// The range is tested first, so callers may pass -1 or a row that is not an item.
bool ContextMenuWidget::selectable(int64_t i) const {
  return i >= 0 && i < static_cast<int64_t>(Items.size()) && !Items[i].IsSep && !Items[i].Disabled;
}

// The widest label and the widest shortcut may come from different rows. A label of 10 and a
// shortcut of 6, without checks or submenus, give 10 + 6 + 6 + 2 = 24; a lone label of 4 gives 10,
// which is raised to 15.
int64_t ContextMenuWidget::menuWidth() const {
  int64_t label = 0, shortcut = 0;
  bool checks = false, subs = false;
  for (const auto& it : Items) {
    if (it.IsSep) continue;
    label = std::max<int64_t>(label, textwidth::String(it.Label));
    shortcut = std::max<int64_t>(shortcut, textwidth::String(it.Shortcut));
    checks = checks || it.Checked != 0;
    subs = subs || !it.Submenu.empty();
  }
  int64_t w = label + (checks ? 8 : 6);
  if (shortcut > 0) w += shortcut + 2;
  if (subs) w += 2;
  return std::max<int64_t>(w, 15);
}

ContextMenuWidget* ContextMenuWidget::activeMenu() {
  ContextMenuWidget* m = this;
  while (m->Submenu) m = m->Submenu.get();
  return m;
}

void ContextMenuWidget::Render(widgets::Surface& s) { renderAt(s, AnchorX, AnchorY); }

void ContextMenuWidget::renderAt(widgets::Surface& s, int64_t ax, int64_t ay) {
  auto [sw, sh] = s.Size();
  auto origin = s.Origin();
  if (sw <= 0 || sh <= 0) {
    rect = {};
    return;
  }
  int64_t w = std::min(menuWidth(), sw);
  int64_t h = std::min(static_cast<int64_t>(Items.size()) + 2, sh);
  int64_t x = ax, y = ay;
  // A menu that would cross the right edge is moved left: on 80 columns a width of 20 anchored at
  // 70 starts at 60. The later max catches negative anchors.
  if (x + w > sw) x = sw - w;
  if (y + h > sh) y = sh - h;
  x = std::max<int64_t>(x, 0);
  y = std::max<int64_t>(y, 0);
  // Stored in screen coordinates for the mouse, while the drawing below uses coordinates within
  // the surface.
  rect = {x + origin.X, y + origin.Y, w, h};
  if (w < 2 || h < 2) return;

  const term::BorderSet& b = Borders ? *Borders : term::SingleBorderSet;
  s.DrawBorder(x, y, w, h, b, kMenuBorder);
  for (size_t i = 0; i < Items.size(); i++) {
    int64_t row = y + 1 + static_cast<int64_t>(i);
    // Items that do not fit are cut off, which keeps the last row for the border.
    if (row >= y + h - 1) break;
    const auto& it = Items[i];
    if (it.IsSep) {
      for (int64_t cx = x + 1; cx <= x + w - 2; cx++) {
        term::Cell c;
        c.Ch = b.Horizontal;
        c.Style = kMenuBorder;
        s.SetCell(cx, row, c);
      }
      continue;
    }
    bool highlighted = static_cast<int64_t>(i) == Selected;
    // A disabled row stays muted even when it is highlighted.
    term::Style st = it.Disabled ? kMutedStyle : highlighted ? kSelectedStyle : kRowStyle;
    s.ClearRect(x + 1, row, w - 2, 1, st);
    int64_t labelX = x + 2;
    // A nonzero value shifts the label one column to the right, and only 2 draws the tick.
    if (it.Checked != 0) {
      labelX = x + 3;
      if (it.Checked == 2) {
        term::Cell c;
        c.Ch = U'✓';
        c.Style = st;
        s.SetCell(x + 1, row, c);
      }
    }
    bool sub = !it.Submenu.empty() && w >= 3;
    int64_t labelLimit = sub ? x + w - 3 : x + w - 1;
    s.DrawText(labelX, row, it.Label, labelLimit, st);
    if (!it.Shortcut.empty()) {
      int64_t end = !it.Submenu.empty() ? x + w - 5 : x + w - 3;
      int64_t start = end + 1 - textwidth::String(it.Shortcut);
      int64_t labelEnd = std::min<int64_t>(labelX + textwidth::String(it.Label), labelLimit);
      // The shortcut is left out unless at least one blank column remains after the label. With x
      // 0 and w 24 a six-column shortcut starts at 16, so a label ending before column 16 keeps it
      // and one reaching that column loses it.
      if (labelEnd < start) {
        term::Style sst = highlighted && !it.Disabled ? st : kMutedStyle;
        s.DrawText(start, row, it.Shortcut, x + w - 1, sst);
      }
    }
    if (sub) {
      term::Cell c;
      c.Ch = icons::Rune("submenu", Icons);
      c.Style = st;
      s.SetCell(x + w - 3, row, c);
    }
  }
  // Drawn last, so that the child covers its parent where their borders overlap.
  if (auto child = Submenu) {
    int64_t cw = child->menuWidth();
    int64_t rows = static_cast<int64_t>(child->Items.size());
    int64_t cx = x + w - 1;
    // With no room on the right the child opens to the left: for x 50, w 20, a child of 15 and 80
    // columns it covers 36 to 50, sharing the parent's left border.
    if (sw < x + w + cw - 1) cx = x - cw + 1;
    int64_t cy = y + submenuIndex_ + 1;
    if (y + submenuIndex_ + rows + 3 > sh) cy = sh - rows - 2;
    child->renderAt(s, cx, cy);
  }
}

ContextMenuWidget* ContextMenuWidget::menuAt(int64_t x, int64_t y) {
  std::vector<ContextMenuWidget*> chain;
  for (ContextMenuWidget* m = this; m; m = m->Submenu.get()) chain.push_back(m);
  // The deepest level is asked first because it is drawn on top of the borders it shares.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (inBox((*it)->rect, x, y)) return *it;
  }
  return nullptr;
}

void ContextMenuWidget::setHighlight(int64_t i) {
  // Staying on the same row keeps its submenu open; moving to another row closes it along with
  // everything below.
  if (i != Selected) Submenu.reset();
  Selected = i;
}

bool ContextMenuWidget::openSelectedSubmenu() {
  if (Selected < 0 || Selected >= static_cast<int64_t>(Items.size())) return false;
  const auto& row = Items[Selected];
  if (row.Submenu.empty()) return false;
  // An open submenu is kept as it is, so repeated mouse moves over the row do not reset the
  // highlight inside it.
  if (Submenu && submenuIndex_ == Selected) return true;
  auto child = std::make_shared<ContextMenuWidget>();
  child->Items = row.Submenu;
  child->Selected = 0;
  for (size_t i = 0; i < child->Items.size(); i++) {
    if (child->selectable(static_cast<int64_t>(i))) {
      child->Selected = static_cast<int64_t>(i);
      break;
    }
  }
  child->Borders = Borders;
  child->Icons = Icons;
  // The plain pointer stays valid as long as the parent, which owns the child, stays in place.
  // Callbacks are not copied, since the root calls its own.
  child->parent_ = this;
  Submenu = std::move(child);
  submenuIndex_ = Selected;
  return true;
}

void ContextMenuWidget::moveHighlight(int d) {
  int64_t n = static_cast<int64_t>(Items.size());
  if (n == 0) return;
  int64_t idx = Selected;
  for (int64_t k = 0; k < n; k++) {
    // The second "+ n" step handles a negative remainder: with five rows, going up from 0 gives
    // -1, then 4. The loop makes at most n steps, so a menu with no selectable row keeps its
    // state.
    idx = ((idx + d) % n + n) % n;
    if (selectable(idx)) {
      Selected = idx;
      Submenu.reset();
      return;
    }
  }
}

EventResult ContextMenuWidget::HandleEvent(const tui::Event& ev) {
  if (const auto* k = widgets::AsKey(ev)) {
    ContextMenuWidget* active = activeMenu();
    switch (k->key) {
      case tui::KeyEsc:
        // The callback is copied before the call, since it may close this menu and destroy the
        // member while it runs. Nothing in the menu is touched afterwards.
        if (auto cb = OnDismiss) cb();
        break;
      case tui::KeyEnter:
        if (active->selectable(active->Selected)) {
          const auto& row = active->Items[active->Selected];
          if (!row.Submenu.empty()) {
            active->openSelectedSubmenu();
          } else if (!row.Command.empty()) {
            // The command is copied for the same reason: row refers into Items, which the callback
            // may destroy.
            std::string cmd = row.Command;
            if (auto cb = OnExec) cb(cmd);
          }
        }
        break;
      case tui::KeyUp:
        active->moveHighlight(-1);
        break;
      case tui::KeyDown:
        active->moveHighlight(+1);
        break;
      case tui::KeyRight:
        // Right first tries to open a submenu. Only at the root does a failed attempt become
        // OnNavigate; in a submenu it does nothing.
        if (!active->openSelectedSubmenu() && active == this) {
          if (auto cb = OnNavigate) cb(+1);
        }
        break;
      case tui::KeyLeft:
        if (active->parent_) {
          active->parent_->Submenu.reset();  // destroys active
        } else if (auto cb = OnNavigate) {
          cb(-1);
        }
        break;
      default:
        break;
    }
    return widgets::EventHandled;
  }
  const auto* m = widgets::AsMouse(ev);
  if (!m) return widgets::EventHandled;

  bool primary = (m->buttons & tui::ButtonPrimary) != 0;
  bool wasDown = mouseButton1Down_;
  // Recorded before the first event is dropped, so a button already held when the menu appears is
  // not taken for a new press on the next event.
  mouseButton1Down_ = primary;
  if (firstEvent) {
    firstEvent = false;
    return widgets::EventHandled;
  }
  ContextMenuWidget* level = menuAt(m->x, m->y);
  if (primary && !wasDown) {
    // A press on a border or a disabled row leaves these cleared, so its release runs nothing.
    pressedMenu_ = 0;
    pressedItem_ = -1;
    if (level) {
      int64_t row = level->rowAt(m->y);
      if (level->selectable(row)) {
        level->setHighlight(row);
        pressedMenu_ = level->id_;
        pressedItem_ = row;
      }
    } else if (auto cb = OnDismiss) {
      cb();
    }
    return widgets::EventHandled;
  }
  if (primary || m->buttons != 0) return widgets::EventHandled;

  if (pressedItem_ >= 0) {
    uint64_t pm = pressedMenu_;
    int64_t pi = pressedItem_;
    pressedMenu_ = 0;
    pressedItem_ = -1;
    // The release counts only on the same level and row as the press, which lets the user slide
    // away to cancel.
    if (level && level->id_ == pm && level->rowAt(m->y) == pi && level->selectable(pi)) {
      level->setHighlight(pi);
      const auto& row = level->Items[pi];
      if (!row.Submenu.empty()) {
        level->openSelectedSubmenu();
      } else if (!row.Command.empty()) {
        std::string cmd = row.Command;
        if (auto cb = OnExec) cb(cmd);
      }
    }
    return widgets::EventHandled;
  }
  if (level) {
    int64_t row = level->rowAt(m->y);
    if (level->selectable(row)) {
      // Reached with no button down and no press pending: hovering highlights a row and opens its
      // submenu without a click.
      level->setHighlight(row);
      if (!level->Items[row].Submenu.empty()) level->openSelectedSubmenu();
    }
  } else {
    Selected = -1;
    if (auto cb = OnMouseOutside) cb(*m);
  }
  return widgets::EventHandled;
}

std::string ContextMenuWidget::PointerShapeAt(int64_t x, int64_t y) {
  ContextMenuWidget* level = menuAt(x, y);
  if (!level) return "default";
  int64_t row = level->rowAt(y);
  // rowAt is given only y, so the side borders have to be excluded by column here.
  if (x == level->rect.X || x == level->rect.X + level->rect.W - 1 || !level->selectable(row)) return "default";
  const auto& it = level->Items[row];
  return (!it.Command.empty() || !it.Submenu.empty()) ? "pointer" : "default";
}

}  // namespace zuv::ui
