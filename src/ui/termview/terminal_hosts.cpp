/*
 * Hosts terminal views in a tabbed panel and in an editor tab, sharing the code that pads, draws
 * and hit-tests them. Drawing computes the content rectangle, hands it to the view with SetRect
 * and then places the scrollbar; mouse handling later relies on those stored rectangles, so a host
 * has to be rendered before its clicks are routed correctly. Rectangles and mouse positions are in
 * screen coordinates, while cells are written relative to the surface. The panel also keeps its
 * tab bar and the focus of the active widget in step with its list of tabs, and both hosts let a
 * view that holds the pointer capture receive mouse events from anywhere.
 */
#include "ui/termview/terminal_hosts.h"

#include <algorithm>

#include "i18n/i18n.h"
#include "icons/icons.h"
#include "terminal/terminal.h"
#include "ui/termview/terminal_widget.h"
#include "widgets/labels.h"

namespace zuv::ui {

using widgets::EventResult;

namespace {

bool sessionHasScrollback(const TerminalWidget& view) { return view.Term && view.Term->ScrollbackLen() > 0; }

// The blank cell for the padding takes the palette's own colours, so that the margin matches the
// view's background; without a palette it keeps the cell defaults.
term::Cell fillCell(const TerminalWidget& view) {
  term::Cell c;
  c.Ch = U' ';
  if (view.Palette) {
    c.Direct = true;
    c.Fg = view.Palette->Fg;
    c.Bg = view.Palette->Bg;
  }
  return c;
}

// A padding set on the view wins even when it is 0, and a negative one counts as 0. The fallback
// is returned unchecked because callers pass the result through clampTerminalPadding.
int64_t viewPadding(const TerminalWidget& view, int64_t fallback) {
  return view.PaddingX ? std::max<int64_t>(*view.PaddingX, 0) : fallback;
}

// A null pointer casts to null, so callers may pass the result of ActiveWidget directly and test
// just once.
template <class T>
T* as(const widgets::WidgetPtr& w) {
  return dynamic_cast<T*>(w.get());
}

}  // namespace

// Width 15 with padding 10 gives (15 - 2) / 2 = 6, leaving 3 columns. The inner max keeps the
// upper bound at 0 or more for narrow widths, since std::clamp requires that it is not below the
// lower one.
int64_t clampTerminalPadding(int64_t padding, int64_t width) {
  return std::clamp<int64_t>(padding, 0, std::max<int64_t>(width - 2, 0) / 2);
}

void renderPaddedContent(widgets::Surface& s, int64_t x, int64_t y, int64_t width, int64_t height,
                         widgets::Rect content, const term::Cell& fill, widgets::Widget& w) {
  // Turns the content's screen columns into surface columns. Only the columns left and right of
  // the content are filled, so callers give it the full height of the area.
  const int64_t left = content.X - x, right = left + content.W;
  for (int64_t row = 0; row < height; ++row) {
    for (int64_t col = 0; col < left; ++col) s.SetCell(col, row, fill);
    for (int64_t col = std::max<int64_t>(right, 0); col < width; ++col) s.SetCell(col, row, fill);
  }
  // Set even when there is no room to draw; otherwise hit tests would go on using the rectangle of
  // an earlier frame.
  w.SetRect(content);
  if (content.W >= 1 && content.H >= 1) {
    auto sub = s.Sub({left, content.Y - y, content.W, content.H});
    w.Render(*sub);
  }
}

void renderTerminalArea(widgets::Surface& s, int64_t x, int64_t y, int64_t width, int64_t height,
                        TerminalWidget& view, int64_t padding) {
  // Output from now on asks for a new frame.
  if (view.Term) view.Term->AckUpdate();
  // Read once, so that the reserved column and the decision to draw the bar agree within a frame.
  const bool scrollback = sessionHasScrollback(view);
  const int64_t w = std::max<int64_t>(width, 0), h = std::max<int64_t>(height, 0);
  // Width 20 with scrollback and padding 1 leaves c = 19 and a content of 17 columns starting at
  // column 1; the bar gets column 19.
  const int64_t c = std::max<int64_t>(w - (scrollback ? 1 : 0), 0);
  const int64_t p = clampTerminalPadding(padding, c);
  const widgets::Rect content{x + p, y, c - 2 * p, h};
  renderPaddedContent(s, x, y, w, h, content, fillCell(view), view);
  // Height 0 takes the bar out of hit testing until renderScrollbar sets it again. The bar is
  // drawn after the view because the view's Render updates TotalItems and TopItem.
  view.scrollbar.Height = 0;
  if (scrollback && content.W >= 1 && content.H >= 1) {
    auto bar = s.Sub({w - 1, 0, 1, h});
    view.renderScrollbar(*bar);
  }
}

std::optional<EventResult> terminalMouseOutsideContent(widgets::Widget& w, const tui::MouseEvent& m) {
  if (auto* view = dynamic_cast<TerminalWidget*>(&w)) {
    const Scrollbar& bar = view->scrollbar;
    // The bar's column lies outside the view's rectangle but belongs to it, so the event is passed
    // on whatever its row. This holds only while there is something to scroll.
    if (bar.TotalItems > bar.Height && bar.Height > 0 && m.x == bar.X) return std::nullopt;
  }
  if (w.GetRect().Contains(m.x, m.y)) return std::nullopt;
  return (m.buttons & tui::ButtonPrimary) ? widgets::EventHandled : widgets::EventNotHandled;
}

// ---- Panel ----

std::shared_ptr<TerminalPanelWidget> NewTerminalPanelWidget(std::shared_ptr<const term::BorderSet> borders) {
  auto p = std::make_shared<TerminalPanelWidget>();
  p->Borders = std::move(borders);
  // The panel owns the tab bar and the tab bar owns this callback; a shared pointer here would
  // form a cycle and keep the panel alive.
  std::weak_ptr<TerminalPanelWidget> weak = p;
  p->TabBar->OnSelect = [weak](int64_t i) {
    if (auto panel = weak.lock()) panel->SetActive(i);
  };
  return p;
}

// The tab bar works from its own count, active index and labels, so this has to follow each change
// to the panel's lists or index.
void TerminalPanelWidget::mirror() {
  TabBar->Count = static_cast<int64_t>(widgets.size());
  TabBar->Active = active;
  TabBar->Labels = labels;
}

// The range check matters even for index 0, which is also the value of active when the panel is
// empty.
widgets::WidgetPtr TerminalPanelWidget::ActiveWidget() const {
  return active >= 0 && active < static_cast<int64_t>(widgets.size()) ? widgets[static_cast<size_t>(active)]
                                                                        : nullptr;
}

void TerminalPanelWidget::setActiveFocus(bool on) {
  if (auto* f = as<widgets::FocusableWidget>(ActiveWidget()); f && f->Focusable()) f->SetFocused(on);
}

void TerminalPanelWidget::AddTerminalLabeled(widgets::WidgetPtr w, const std::string& label) {
  // Focus leaves the old widget while active still points at it; after the index has changed,
  // setActiveFocus would reach the new one.
  setActiveFocus(false);
  widgets.push_back(std::move(w));
  labels.push_back(label);
  active = static_cast<int64_t>(widgets.size()) - 1;
  setActiveFocus(true);
  mirror();
}

void TerminalPanelWidget::RemoveTerminal(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(widgets.size())) return;
  widgets.erase(widgets.begin() + index);
  if (index < static_cast<int64_t>(labels.size())) labels.erase(labels.begin() + index);
  const auto n = static_cast<int64_t>(widgets.size());
  // Removing the last of three tabs while it is active moves the index from 2 to 1. An empty list
  // gives 0, for which ActiveWidget returns null.
  if (active >= n) active = n > 0 ? n - 1 : 0;
  setActiveFocus(true);
  mirror();
}

void TerminalPanelWidget::SetActive(int64_t index) {
  // Selecting the tab that is already active returns early, so its widget sees no focus loss and
  // regain.
  if (index < 0 || index >= static_cast<int64_t>(widgets.size()) || index == active) return;
  setActiveFocus(false);
  active = index;
  setActiveFocus(true);
  mirror();
}

// With rect.X at 10 and a width of 5 the divider is at column 14. A width of 4 cuts it off, which
// is reported as -1.
int64_t TerminalPanelWidget::DividerScreenX() const {
  if (widgets.empty() || rect.W <= kTerminalTabListWidth - 1) return -1;
  return rect.X + kTerminalTabListWidth - 1;
}

// Follows the same steps as drawing, but for an area that need not be on screen yet, so the caller
// decides whether a scrollbar column is reserved. The order matters: tab list first, then
// scrollbar, then padding limited to what remains.
widgets::Rect TerminalPanelWidget::ContentRectFor(const TerminalWidget& view, int64_t x, int64_t y, int64_t w,
                                                  int64_t h, bool reserveScrollbar) const {
  const int64_t t = std::min<int64_t>(std::max<int64_t>(w, 0), kTerminalTabListWidth);
  int64_t width = std::max<int64_t>(w - t, 0);
  if (reserveScrollbar) width = std::max<int64_t>(width - 1, 0);
  const int64_t p = clampTerminalPadding(viewPadding(view, PaddingX), width);
  return {x + t + p, y, width - 2 * p, std::max<int64_t>(h, 0)};
}

void TerminalPanelWidget::Render(widgets::Surface& s) {
  const widgets::Extent size = s.Size();
  const int64_t sw = size.W, sh = size.H;
  if (widgets.empty()) {
    s.DrawText(0, 0, i18n::Text("terminalPanel.noTerminalsPressToCreateOne"), sw, widgets::StyleMuted);
    return;
  }
  const int64_t t = std::min<int64_t>(std::max<int64_t>(sw, 0), kTerminalTabListWidth);
  TabBar->Borders = Borders ? std::optional<term::BorderSet>(*Borders) : std::nullopt;
  TabBar->SetRect({rect.X, rect.Y, t, sh});
  if (t > 0) TabBar->Render(*s.Sub({0, 0, t, sh}));
  const widgets::WidgetPtr w = ActiveWidget();
  if (!w) return;
  const int64_t aw = std::max<int64_t>(sw - t, 0);
  auto area = s.Sub({t, 0, aw, sh});
  if (auto* view = as<TerminalWidget>(w)) {
    renderTerminalArea(*area, rect.X + t, rect.Y, sw - t, sh, *view, viewPadding(*view, PaddingX));
    return;
  }
  // Other widgets get no scrollbar column and no padding of their own, just the panel's.
  const int64_t p = clampTerminalPadding(PaddingX, aw);
  renderPaddedContent(*area, rect.X + t, rect.Y, aw, std::max<int64_t>(sh, 0),
                      {rect.X + t + p, rect.Y, aw - 2 * p, std::max<int64_t>(sh, 0)}, term::Cell{}, *w);
}

EventResult TerminalPanelWidget::HandleEvent(const tui::Event& ev) {
  const widgets::WidgetPtr w = ActiveWidget();
  const auto* m = widgets::AsMouse(ev);
  if (!m) return w ? w->HandleEvent(ev) : widgets::EventNotHandled;
  // Tested before the bounds, so a drag that leaves the panel, and the release that ends it, still
  // reach the widget that started it.
  if (w && activeOwnsPointer()) return w->HandleEvent(ev);
  if (!rect.Contains(m->x, m->y)) return widgets::EventNotHandled;
  // The wheel goes to the active widget from anywhere in the panel, including the tab list and the
  // padding.
  if (m->buttons & (tui::WheelUp | tui::WheelDown | tui::WheelLeft | tui::WheelRight))
    return w ? w->HandleEvent(ev) : widgets::EventNotHandled;
  if ((m->buttons & tui::ButtonPrimary) && TabBar->GetRect().Contains(m->x, m->y)) return TabBar->HandleEvent(ev);
  if (!w) return widgets::EventNotHandled;
  if (auto r = terminalMouseOutsideContent(*w, *m)) return *r;
  return w->HandleEvent(ev);
}

void TerminalPanelWidget::SetFocused(bool on) {
  focused_ = on;
  setActiveFocus(on);
}

bool TerminalPanelWidget::WantsRawKeys() {
  auto* rk = as<RawKeyConsumer>(ActiveWidget());
  return rk && rk->WantsRawKeys();
}

widgets::CursorPos TerminalPanelWidget::CursorPosition() {
  const widgets::WidgetPtr w = ActiveWidget();
  auto* cp = as<widgets::CursorPositioner>(w);
  if (!cp) return {};
  widgets::CursorPos c = cp->CursorPosition();
  // A cursor outside the widget's rectangle is dropped, so it can't appear over the tab list or
  // the padding.
  if (!c.Show || !w->GetRect().Contains(c.X, c.Y)) return {};
  return c;
}

bool TerminalPanelWidget::activeOwnsPointer() {
  auto* o = as<widgets::PointerCaptureOwner>(ActiveWidget());
  return o && o->OwnsPointerCapture();
}

// While the active widget holds the capture its shape applies even outside the panel. Without a
// capture a point outside gives an empty string, which leaves the shape to others.
std::string TerminalPanelWidget::PointerShapeAt(int64_t x, int64_t y) {
  const widgets::WidgetPtr w = ActiveWidget();
  if (w && activeOwnsPointer()) {
    std::string shape = widgets::PointerShapeAt(w.get(), x, y);
    return shape.empty() ? "default" : shape;
  }
  if (!rect.Contains(x, y)) return "";
  if (TabBar->GetRect().Contains(x, y)) return TabBar->PointerShapeAt(x, y);
  if (auto* view = as<TerminalWidget>(w)) {
    const Scrollbar& bar = view->scrollbar;
    if (bar.Height > 0 && x == bar.X && y >= bar.Y && y < bar.Y + bar.Height) return "default";
  }
  std::string shape = w ? widgets::PointerShapeAt(w.get(), x, y) : "";
  return shape.empty() ? "default" : shape;
}

std::shared_ptr<TerminalClipboardTarget> TerminalPanelWidget::ActiveTerminal() {
  return std::dynamic_pointer_cast<TerminalClipboardTarget>(ActiveWidget());
}

// ---- Editor tab ----

std::shared_ptr<TerminalTabWidget> NewTerminalTabWidget(std::shared_ptr<TerminalWidget> view, int64_t paddingX) {
  auto t = std::make_shared<TerminalTabWidget>();
  t->Terminal = std::move(view);
  t->PaddingX = paddingX;
  return t;
}

// Must agree with the geometry in renderTerminalArea, since it predicts the rectangle the view
// gets at the next draw.
widgets::Rect TerminalTabWidget::ContentRect() const {
  int64_t w = std::max<int64_t>(rect.W, 0);
  if (Terminal && sessionHasScrollback(*Terminal)) w = std::max<int64_t>(w - 1, 0);
  const int64_t p = clampTerminalPadding(PaddingX, w);
  return {rect.X + p, rect.Y, w - 2 * p, std::max<int64_t>(rect.H, 0)};
}

std::string TerminalTabWidget::TabIcon(const std::string& iconSet) const {
  return Icon.empty() ? icons::Get("panel-apps", iconSet) : Icon;
}

void TerminalTabWidget::Close() {
  // Calls a copy, so the callable stays alive even if it replaces OnClose or releases this tab
  // while running.
  if (auto cb = OnClose) cb();
}

void TerminalTabWidget::Render(widgets::Surface& s) {
  if (!Terminal) return;
  renderTerminalArea(s, rect.X, rect.Y, rect.W, rect.H, *Terminal, PaddingX);
}

EventResult TerminalTabWidget::HandleEvent(const tui::Event& ev) {
  if (!Terminal) return widgets::EventNotHandled;
  // A captured pointer skips both the bounds and the padding test; the wheel skips just the
  // padding test.
  if (const auto* m = widgets::AsMouse(ev); m && !Terminal->OwnsPointerCapture()) {
    if (!rect.Contains(m->x, m->y)) return widgets::EventNotHandled;
    const bool wheel = m->buttons & (tui::WheelUp | tui::WheelDown | tui::WheelLeft | tui::WheelRight);
    if (!wheel) {
      if (auto r = terminalMouseOutsideContent(*Terminal, *m)) return *r;
    }
  }
  return Terminal->HandleEvent(ev);
}

bool TerminalTabWidget::IsFocused() { return Terminal && Terminal->IsFocused(); }

void TerminalTabWidget::SetFocused(bool on) {
  if (Terminal) Terminal->SetFocused(on);
}

bool TerminalTabWidget::WantsRawKeys() { return Terminal && Terminal->WantsRawKeys(); }

widgets::CursorPos TerminalTabWidget::CursorPosition() {
  if (!Terminal) return {};
  widgets::CursorPos c = Terminal->CursorPosition();
  if (!c.Show || !Terminal->GetRect().Contains(c.X, c.Y)) return {};
  return c;
}

std::string TerminalTabWidget::PointerShapeAt(int64_t x, int64_t y) {
  std::string shape = Terminal ? Terminal->PointerShapeAt(x, y) : "";
  // The view answers with an empty string over the padding, where the tab then supplies "default".
  if (!shape.empty()) return shape;
  return rect.Contains(x, y) ? "default" : "";
}

bool TerminalTabWidget::OwnsPointerCapture() { return Terminal && Terminal->OwnsPointerCapture(); }

std::shared_ptr<TerminalClipboardTarget> TerminalTabWidget::ActiveTerminal() { return Terminal; }

}  // namespace zuv::ui
