/*
 * Draws and drives two overlays: a centred box with title, content and button row, and a side
 * panel whose width follows a pointer drag. Both compute their geometry afresh in Render from the
 * surface size, place their children with SetRect, then draw them on sub-surfaces. The dialog's
 * footer exists only after Build has run with buttons, and rendering and key handling both depend
 * on it. The drawer hit-tests the mouse against rect, so rect must match the surface last drawn on
 * for the edge to be where the user sees it.
 */
#include "widgets/dialog.h"

#include <algorithm>

#include "textwidth/textwidth.h"
#include "widgets/button.h"
#include "widgets/labels.h"

namespace zuv::widgets {
namespace {

constexpr term::Style StyleDialog = 6;

}  // namespace

// Dialog.

std::shared_ptr<DialogWidget> NewDialogWidget(int64_t width, const term::BorderSet& borders) {
  return std::make_shared<DialogWidget>(width, borders);
}

DialogWidget::DialogWidget(int64_t width, const term::BorderSet& borders)
    : BoxWidth(width <= 0 ? 40 : width), Borders(borders) {}

// Labels and handlers are copied into the new buttons, so later edits to Buttons show only after
// another call. With no buttons the current footer stays.
void DialogWidget::Build() {
  if (Buttons.empty()) return;
  std::vector<WidgetPtr> buttons;
  for (const DialogButton& b : Buttons) {
    ButtonConfig c;
    c.Label = b.Label;
    c.OnClick = b.Handler;
    buttons.push_back(NewButtonWidget(std::move(c)));
  }
  footer = NewHStackWidget(std::move(buttons));
  footer->Align = "right";
  footer->Gap = 1;
  footer->Box.PaddingLeft = footer->Box.PaddingRight = 1;
}

std::vector<WidgetPtr> DialogWidget::WidgetChildren() {
  std::vector<WidgetPtr> out;
  if (Content) out.push_back(Content);
  if (footer) out.push_back(footer);
  return out;
}

// A width-dependent height wins if positive, then the plain height. Anything else, including no
// content, counts as one row.
int64_t DialogWidget::contentHeight(int64_t width) const {
  if (!Content) return 1;
  if (auto* f = dynamic_cast<HeightForWidther*>(Content.get())) {
    int64_t h = f->HeightForWidth(width);
    if (h > 0) return h;
  }
  int64_t h = Content->Height();
  return h > 0 ? h : 1;
}

void DialogWidget::Render(Surface& s) {
  auto [sw, sh] = s.Size();
  if (sw <= 4 || sh <= 4) return;
  int64_t bw = std::min(BoxWidth, sw - 4);
  int64_t ch = contentHeight(bw - 4);
  bool title = !Title.empty();
  // Frame, title, a blank row under it, content, a blank row above the footer, footer, frame. With
  // a title, 5 content rows and a footer that is 1+1+1+5+1+1+1 = 11.
  int64_t bh = 1 + (title ? 1 : 0) + (title && ch > 0 ? 1 : 0) + ch + (ch > 0 && footer ? 1 : 0) + (footer ? 1 : 0) + 1;
  int64_t bx = (sw - bw) / 2, by = 2;
  if (sh < bh + 2) {
    // Only the content gives up rows. For that box of 11 on a surface of 10 rows, ch drops from 5
    // to 2 and bh becomes 8, which ends at the last surface row.
    ch = std::max<int64_t>(ch - (bh + 2 - sh), 0);
    bh = sh - 2;
  }
  s.ClearRect(bx, by, bw, bh, StyleDialog);
  s.DrawBorder(bx, by, bw, bh, BordersOrDefault(Borders), StyleBorder);
  boxX = bx;
  boxY = by;
  boxW = bw;
  boxH = bh;
  int64_t row = by + 1;
  if (title) {
    // A wide character takes two columns: one per code point would cut it.
    int64_t x = bx + 2;
    for (char32_t r : DecodeRunes(Title)) {
      const int64_t w = textwidth::Rune(r);
      if (x + w > bx + bw - 2) break;
      term::Cell c = StyledCell(r, StyleDialog);
      c.Bold = true;
      s.SetCell(x, row, c);
      x += w;
    }
    row += ch > 0 ? 2 : 1;
  }
  // The footer must stay inside the frame when the box was cut.
  int64_t last = by + bh - 1;
  if (ch > 0) {
    // The local pointer keeps the content alive if drawing it replaces Content.
    if (WidgetPtr content = Content) {
      Rect r{bx + 2, row, bw - 4, ch};
      content->SetRect(r);
      auto sub = s.Sub(r);
      content->Render(*sub);
    }
    row += ch + (footer ? 1 : 0);
  }
  if (auto f = footer) {
    if (row < last) {
      Rect r{bx + 1, row, bw - 2, 1};
      f->SetRect(r);
      auto sub = s.Sub(r);
      f->Render(*sub);
    } else {
      // A footer left without a row is not on screen, so it must not go on with a press begun
      // earlier.
      widgets::InvalidatePointerInteraction(f.get());
    }
  }
}

// Focus stops at both ends instead of wrapping. With no button focused, slot 0 counts as the
// current one.
void DialogWidget::moveFocusButton(bool forward) {
  std::vector<WidgetPtr> kids = footer ? footer->Children : std::vector<WidgetPtr>{};
  if (kids.empty()) return;
  int64_t cur = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    auto* f = dynamic_cast<FocusableWidget*>(kids[i].get());
    if (f && f->Focusable() && f->IsFocused()) {
      cur = static_cast<int64_t>(i);
      break;
    }
  }
  int64_t next = cur + (forward ? 1 : -1);
  if (next < 0 || next >= static_cast<int64_t>(kids.size())) return;
  if (auto* f = dynamic_cast<FocusableWidget*>(kids[static_cast<size_t>(cur)].get())) f->SetFocused(false);
  if (auto* f = dynamic_cast<FocusableWidget*>(kids[static_cast<size_t>(next)].get())) f->SetFocused(true);
}

// Every path returns EventHandled, so nothing passes through the dialog. Keys try the footer
// before the content, while mouse events go to both whatever the footer answers.
EventResult DialogWidget::HandleEvent(const tui::Event& ev) {
  // Locals: a handler may close this dialog or rebuild its footer.
  WidgetPtr content = Content;
  std::shared_ptr<HStackWidget> f = footer;
  if (const tui::KeyEvent* k = AsKey(ev)) {
    if (k->key == tui::KeyEsc) {
      auto cb = OnDismiss;
      if (cb) cb();
      return EventHandled;
    }
    if ((k->key == tui::KeyLeft || k->key == tui::KeyRight) && f) {
      moveFocusButton(k->key == tui::KeyRight);
      return EventHandled;
    }
    EventResult r = f ? f->HandleEvent(ev) : EventNotHandled;
    if (r != EventHandled && content) content->HandleEvent(ev);
    return EventHandled;
  }
  if (AsMouse(ev)) {
    if (f) f->HandleEvent(ev);
    if (content) content->HandleEvent(ev);
  }
  return EventHandled;
}

// Drawer.

std::shared_ptr<DrawerWidget> NewDrawerWidget(DrawerConfig c) { return std::make_shared<DrawerWidget>(std::move(c)); }

// Defaults are filled in before width is copied, so Reset returns to a usable width. Dragging
// changes width and leaves Config alone.
DrawerWidget::DrawerWidget(DrawerConfig c) : Config(std::move(c)) {
  if (Config.Width <= 0) Config.Width = 40;
  if (Config.MinWidth <= 0) Config.MinWidth = 20;
  width = Config.Width;
}

std::vector<WidgetPtr> DrawerWidget::WidgetChildren() {
  if (!Content) return {};
  return {Content};
}

// Leaves two columns uncovered, but MinWidth wins: with width 40 and a minimum of 20, 100 columns
// give 40, 30 give 28 and 15 give 20.
int64_t DrawerWidget::clampWidth(int64_t avail) const { return std::max(std::min(width, avail - 2), Config.MinWidth); }

void DrawerWidget::Render(Surface& s) {
  auto [sw, sh] = s.Size();
  if (sw <= 4 || sh <= 2) return;
  int64_t w = clampWidth(sw);
  int64_t x = left() ? 0 : sw - w;
  const term::BorderSet& b = BordersOrDefault(Config.Borders);
  s.SetCell(x, 0, StyledCell(b.TopLeft, StyleBorder));
  s.SetCell(x + w - 1, 0, StyledCell(b.TopRight, StyleBorder));
  s.SetCell(x, sh - 1, StyledCell(b.BottomLeft, StyleBorder));
  s.SetCell(x + w - 1, sh - 1, StyledCell(b.BottomRight, StyleBorder));
  for (int64_t i = x + 1; i < x + w - 1; ++i) {
    s.SetCell(i, 0, StyledCell(b.Horizontal, StyleBorder));
    s.SetCell(i, sh - 1, StyledCell(b.Horizontal, StyleBorder));
  }
  for (int64_t j = 1; j < sh - 1; ++j) {
    s.SetCell(x, j, StyledCell(b.Vertical, StyleBorder));
    s.SetCell(x + w - 1, j, StyledCell(b.Vertical, StyleBorder));
  }
  if (w - 2 <= 0) return;
  s.ClearRect(x + 1, 1, w - 2, sh - 2, 0);
  if (WidgetPtr content = Content) {
    Rect r{x + 1, 1, w - 2, sh - 2};
    content->SetRect(r);
    auto sub = s.Sub(r);
    content->Render(*sub);
  }
}

EventResult DrawerWidget::HandleEvent(const tui::Event& ev) {
  WidgetPtr content = Content;
  if (const tui::KeyEvent* k = AsKey(ev)) {
    if (k->key == tui::KeyEsc) {
      auto cb = Config.OnDismiss;
      if (cb) cb();
      return EventHandled;
    }
    return content ? content->HandleEvent(ev) : EventNotHandled;
  }
  const tui::MouseEvent* m = AsMouse(ev);
  if (!m) return EventNotHandled;
  bool pressed = (m->buttons & tui::ButtonPrimary) != 0;
  // Only the change from up to down counts, so a button already held while moving neither grabs
  // the edge nor dismisses.
  bool fresh = pressed && !wasPressed;
  wasPressed = pressed;
  int64_t w = clampWidth(rect.W);
  int64_t edge = left() ? rect.X + w - 1 : rect.X + rect.W - w;
  if (dragging) {
    if (pressed) {
      // Puts the border under the pointer. For a right drawer with rect.X 0 and rect.W 100, x = 50
      // gives width 50, whose edge is column 50 again.
      int64_t nw = left() ? m->x - rect.X + 1 : rect.X + rect.W - m->x;
      width = std::min(std::max(nw, Config.MinWidth), rect.W - 2);
      return EventHandled;
    }
    if (m->buttons == tui::ButtonNone) {
      dragging = false;
      // The cap of rect.W - 2 applied during the drag can push width below the minimum, so it is
      // raised again here.
      width = std::max(width, Config.MinWidth);
      return EventHandled;
    }
  }
  if (fresh && !dragging) {
    // The handle is the border plus the column just outside it. With a right drawer's edge at 60,
    // columns 59 and 60 grab, and a press further left dismisses.
    bool onHandle = left() ? (m->x == edge || m->x == edge + 1) : (m->x == edge || m->x == edge - 1);
    bool outside = left() ? m->x > edge + 1 : m->x < edge - 1;
    if (onHandle) {
      dragging = true;
      return EventHandled;
    }
    if (outside) {
      auto cb = Config.OnDismiss;
      if (cb) cb();
      return EventHandled;
    }
  }
  return content ? content->HandleEvent(ev) : EventHandled;
}

}  // namespace zuv::widgets
