/*
 * Places two popups next to an anchor cell and keeps them inside the surface they are given: a
 * Markdown hover and a one-line signature. The hover is measured once when it is built; its Render
 * turns that size and the anchor into a frame, above the anchor if it fits, and stores the frame
 * in screen coordinates. HandleEvent tests the mouse against that stored frame, so it relies on an
 * earlier Render.
 */
#include "ui/panels/hover.h"

#include <algorithm>

#include "core/buffer/utf8.h"
#include "textwidth/textwidth.h"
#include "widgets/markdown_view.h"
#include "widgets/scroll_view.h"
#include "widgets/surface.h"

namespace zuv::ui {

namespace {
constexpr term::Style kItem = 6;
constexpr term::Style kHoverSelected = 7;
constexpr term::Style kBorder = 11;
constexpr int64_t kWrapWidth = 68;
constexpr int64_t kMaxLines = 12;

// Characters of text before byte offset off, clamped into the text.
int64_t charsBefore(std::string_view text, int64_t off) {
  // An offset inside a character counts the cut character as one: offset 3 in "f(é" leaves "f("
  // and half of "é", which gives 3.
  if (off <= 0) return 0;
  return buffer::RuneCount(text.substr(0, static_cast<size_t>(std::min<int64_t>(off, static_cast<int64_t>(text.size())))));
}
}  // namespace

std::shared_ptr<HoverWidget> NewHoverWidget(std::string_view markdown, int64_t anchorX, int64_t anchorY,
                                            std::shared_ptr<const uint16_t> controlModifiers) {
  auto w = std::make_shared<HoverWidget>();
  w->AnchorX = anchorX;
  w->AnchorY = anchorY;
  w->md = widgets::NewMarkdownWidget();
  w->md->MaxWidth = kWrapWidth;
  w->md->FillStyle = kItem;
  widgets::BoxModel box;
  box.PaddingLeft = 1;
  box.PaddingRight = 1;
  w->md->SetBoxModel(box);
  w->md->ControlModifiers = std::move(controlModifiers);
  w->md->SetContent(markdown);
  w->scroll = widgets::NewScrollViewWidget(w->md);
  w->md->SetScrollParent(w->scroll);
  // Measured only after width, padding and content are set, because Render sizes the frame from
  // these numbers and does not measure again.
  widgets::ContentSize size = w->md->ContentSize(kWrapWidth);
  w->maxLineW = size.W;
  w->numLines = size.H;
  return w;
}

void HoverWidget::Render(widgets::Surface& s) {
  if (numLines <= 0) return;
  auto [w, h] = s.Size();
  // The 2 is the left and right padding. On a surface 40 wide the cap is 34 columns.
  const int64_t C = std::min<int64_t>(maxLineW + 2, std::max<int64_t>(w - 6, 20));
  const int64_t V = std::min<int64_t>(numLines, kMaxLines);
  const int64_t W = numLines > kMaxLines ? C + 3 : C + 2;
  int64_t H = V + 2;
  const int64_t ax = AnchorX - OffsetX;
  const int64_t ay = AnchorY - OffsetY;
  int64_t X = ax;
  if (X + W > w) X = w - W;
  X = std::max<int64_t>(X, 0);
  int64_t Y = 0;
  // The bottom border lands just above the anchor: 12 visible lines give H 14, so anchor row 20
  // puts the frame on rows 6 to 19.
  if (ay - H >= 0) {
    Y = ay - H;
  } else {
    Y = ay + 1;
    // Cut at the surface's end: with h 8, ay 4 and H 7, three rows remain, starting at row 5.
    if (ay + H + 1 > h) H = h - ay - 1;
  }
  s.DrawBorder(X, Y, W, H, Borders ? *Borders : term::SingleBorderSet, kBorder);
  if (W - 2 > 0 && H - 2 > 0) {
    // SetRect takes screen coordinates, matching the mouse events passed on later; Sub takes
    // coordinates of this surface, so it gets no offset.
    scroll->SetRect({OffsetX + X + 1, OffsetY + Y + 1, W - 2, H - 2});
    if (auto inner = s.Sub({X + 1, Y + 1, W - 2, H - 2})) scroll->Render(*inner);
  }
  rect = {OffsetX + X, OffsetY + Y, W, H};
}

widgets::EventResult HoverWidget::HandleEvent(const tui::Event& ev) {
  if (const auto* m = std::get_if<tui::MouseEvent>(&ev)) {
    if (rect.Contains(m->x, m->y)) return scroll->HandleEvent(ev);
    return m->buttons == tui::ButtonNone ? widgets::EventNotHandled : EventClosePopup;
  }
  if (std::holds_alternative<tui::KeyEvent>(ev)) {
    return scroll->HandleEvent(ev) != widgets::EventNotHandled ? widgets::EventHandled : EventClosePopup;
  }
  return widgets::EventNotHandled;
}

void SignatureHelpWidget::Render(widgets::Surface& s) {
  if (Label.empty()) return;
  auto [w, h] = s.Size();
  const std::u32string runes = widgets::DecodeRunes(Label);
  const auto n = static_cast<int64_t>(runes.size());
  const int64_t cells = textwidth::Runes(runes);
  int64_t B = cells + 4;
  int64_t L = cells + 2;
  if (w < B) {
    B = w;
    L = w - 2;
  }
  int64_t X = AnchorX;
  if (X + B > w) X = w - B;
  X = std::max<int64_t>(X, 0);
  int64_t Y = AnchorY - 3;
  if (Y < 0) {
    // All three rows below the anchor must fit: AnchorY 1 needs h of at least 5, otherwise nothing
    // is drawn.
    if (h < AnchorY + 4) return;
    Y = AnchorY + 1;
  }
  s.DrawBorder(X, Y, B, 3, Borders ? *Borders : term::SingleBorderSet, kBorder);
  s.ClearRect(X + 1, Y + 1, B - 2, 1, kItem);
  const int64_t a = charsBefore(Label, ActiveParamStart);
  const int64_t b = charsBefore(Label, ActiveParamEnd);
  // A wide character takes two columns: one per code point would cut it.
  for (int64_t i = 0, col = 0; i < n; ++i) {
    const int64_t cw = textwidth::Rune(runes[static_cast<size_t>(i)]);
    if (col + cw > L) break;
    // An empty or reversed range highlights nothing.
    const bool active = a < b && a <= i && i < b;
    s.SetCell(X + 1 + col, Y + 1, widgets::StyledCell(runes[static_cast<size_t>(i)], active ? kHoverSelected : kItem));
    col += cw;
  }
  rect = {X, Y, B, 3};
}

}  // namespace zuv::ui
