/*
 * Paints a one-row status line and routes clicks on it. Render picks one of three contents, in
 * order of precedence: echo text, a notification with buttons, or the left and right segments.
 * While drawing it records the clickable column ranges, and HandleEvent and PointerShapeAt look
 * only at those, so both depend on the last Render. Drawing uses columns local to the surface,
 * whereas the recorded ranges are absolute, shifted by rect.X to match mouse coordinates.
 */
#include "ui/workbench/statusbar_widget.h"

#include "base/text.h"
#include "i18n/i18n.h"
#include "textwidth/textwidth.h"
#include "ui/surface/runs.h"

namespace zuv::ui {

using widgets::EventResult;

namespace {
constexpr term::Style kStatusStyle = 1;
constexpr term::Style kErrorStyle = 61;
constexpr term::Style kWarningStyle = 62;

}  // namespace

// One character per cell (a wide one takes two columns, the second not written);
// the first character that does not fit whole ends the text. The cells are written in
// runs, which a wide character ends.
int64_t StatusBarWidget::drawText(widgets::Surface& s, int64_t x, const std::string& text, term::Style st) {
  constexpr int kRun = 32;
  CellRun<kRun> run;  // only the cells gathered are read
  int n = 0;
  int64_t runX = x;
  // Writes the gathered cells and empties the run. The next character then sets runX afresh, so a
  // run can start at any column.
  auto flush = [&] {
    if (n > 0) s.SetCells(runX, 0, run.at, n);
    n = 0;
  };
  int64_t width = s.Size().W;
  int64_t col = x;
  size_t i = 0;
  while (i < text.size()) {
    int len = 1;
    char32_t ch = static_cast<unsigned char>(text[i]);
    int64_t cw = 1;  // an ASCII byte is its own character, never wide
    if (ch >= 0x80) {
      int32_t r = base::DecodeRune(text, i, &len);
      // A length of zero would keep the loop on the same byte for ever, so it moves on by at least
      // one.
      if (len <= 0) len = 1;
      ch = r < 0 ? U'\uFFFD' : static_cast<char32_t>(r);
      // Zero-width characters are also given a column of their own.
      cw = textwidth::Rune(ch) > 1 ? 2 : 1;
    }
    // At width 10 a wide character at column 9 needs 9 + 2 = 11, so the text ends there, even if a
    // narrow one follows.
    if (col + cw > width) break;
    if (n == 0) runX = col;
    run.at[n] = term::Cell{};
    run.at[n].Ch = ch;
    run.at[n].Style = st;
    ++n;
    col += cw;
    // Cells of a run lie in adjacent columns, which fails after a wide character: for "a世b" at 0
    // the run "a世" starts at 0 and "b" must start a new one at 3.
    if (cw > 1 || n == kRun) flush();
    i += static_cast<size_t>(len);
  }
  flush();
  return col - x;
}

void StatusBarWidget::Render(widgets::Surface& s) {
  // Cleared ahead of every early return, so that nothing drawn in an earlier frame stays
  // clickable.
  spans_.clear();
  rightSegs_.clear();
  okSpan_ = actionSpan_ = secondarySpan_ = {};
  auto status = Status;
  if (!status) return;
  int64_t w = s.Size().W;
  s.ClearRect(0, 0, w, 1, kStatusStyle);
  if (!status->EchoText.empty()) {
    drawText(s, 1, status->EchoText, kStatusStyle);
    return;
  }
  if (status->IsNotificationActive()) {
    renderNotification(s);
    return;
  }
  int64_t left = rect.X;
  int64_t col = 0;
  col += drawText(s, col, " ", kStatusStyle);
  for (const auto* seg : status->LeftSegments()) {
    if (seg->Text.empty()) continue;
    int64_t start = col;
    col += drawText(s, col, seg->Text, seg->Style ? seg->Style : kStatusStyle);
    // A segment for which no column was left gets no range. The two blanks after it are not
    // clickable.
    if (seg->OnClick && col > start) spans_.push_back({left + start, left + col, seg->OnClick});
    col += drawText(s, col, "  ", kStatusStyle);
  }
  // Starts at 1 to keep the last column blank. In 80 columns, texts of 5 and 2 that are not
  // attached give 1 + 5 + 3 + 2 = 11, so they start at 69 and end at column 78.
  int64_t total = 1;
  for (const auto* seg : status->RightSegments()) {
    if (seg->Text.empty()) continue;
    if (!rightSegs_.empty()) total += seg->Attached ? 1 : 3;
    total += textwidth::String(seg->Text);
    rightSegs_.push_back(seg);
  }
  int64_t start = w - total;
  // The right side is drawn whole or not at all; it is left out when the left side reaches its
  // first column.
  if (col >= start) return;
  int64_t x = start;
  for (size_t i = 0; i < rightSegs_.size(); i++) {
    const auto* seg = rightSegs_[i];
    if (i > 0) x += drawText(s, x, seg->Attached ? " " : "   ", kStatusStyle);
    int64_t segStart = x;
    x += drawText(s, x, seg->Text, seg->Style ? seg->Style : kStatusStyle);
    if (seg->OnClick && x > segStart) spans_.push_back({left + segStart, left + x, seg->OnClick});
  }
}

// Needs a non-null Status, which Render has checked.
void StatusBarWidget::renderNotification(widgets::Surface& s) {
  const auto& st = *Status;
  int64_t w = s.Size().W;
  int64_t left = rect.X;
  term::Style style = st.NotifyLevel == view::NotifyWarning ? kWarningStyle
                      : st.NotifyLevel == view::NotifyError ? kErrorStyle
                                                            : kStatusStyle;
  s.ClearRect(0, 0, w, 1, style);
  int64_t e = drawText(s, 0, " ", style);
  e += drawText(s, e, st.Notification, style);
  // Places a button so that it stops before end, and only if more than two columns stay free after
  // the message. " [Undo] " with end 59 starts at 51: a message ending at e = 48 still leaves
  // room, one at 49 does not. A button left out keeps its empty range and cannot be clicked.
  auto button = [&](const std::string& text, int64_t end, statusBarSpan& span) {
    int64_t start = end - textwidth::String(text);
    if (e + 2 >= start) return false;
    drawText(s, start, text, style);
    span = {left + start, left + end, nullptr};
    return true;
  };
  if (st.NotifyAction && !st.ActionLabel.empty()) {
    bool drawn = button(" [" + st.ActionLabel + "] ", w - 1, actionSpan_);
    if (st.SecondaryAction && !st.SecondaryLabel.empty()) {
      // The second button sits left of the first, or takes its place at the edge when the first
      // did not fit.
      int64_t end = drawn ? actionSpan_.start - left : w - 1;
      button(" [" + st.SecondaryLabel + "] ", end, secondarySpan_);
    }
  } else {
    button(std::string(i18n::Text("statusbar.okButton")), w - 1, okSpan_);
  }
}

EventResult StatusBarWidget::HandleEvent(const tui::Event& ev) {
  const auto* m = widgets::AsMouse(ev);
  auto status = Status;
  if (!m || !status || !(m->buttons & tui::ButtonPrimary) || m->y != rect.Y) return widgets::EventNotHandled;
  if (status->IsNotificationActive()) {
    if (!okSpan_.empty() && okSpan_.contains(m->x)) {
      status->DismissNotification();
      return widgets::EventHandled;
    }
    if (!actionSpan_.empty() && actionSpan_.contains(m->x)) {
      auto action = status->NotifyAction;
      if (action) action();
      status->DismissNotification();
      return widgets::EventHandled;
    }
    if (!secondarySpan_.empty() && secondarySpan_.contains(m->x)) {
      auto action = status->SecondaryAction;
      if (action) action();
      status->DismissNotification();
      return widgets::EventHandled;
    }
    return widgets::EventNotHandled;
  }
  for (const auto& sp : spans_) {
    if (sp.contains(m->x) && sp.onClick) {
      // The copy keeps the callback alive if it causes a Render, which clears spans_ and the
      // original with it.
      auto cb = sp.onClick;
      cb();
      return widgets::EventHandled;
    }
  }
  return widgets::EventNotHandled;
}

std::string StatusBarWidget::PointerShapeAt(int64_t x, int64_t y) {
  auto status = Status;
  // Echo text has no clickable parts, so it gets no shape of its own.
  if (!rect.Contains(x, y) || !status || !status->EchoText.empty()) return "";
  if (status->IsNotificationActive()) {
    for (const auto* sp : {&okSpan_, &actionSpan_, &secondarySpan_}) {
      if (!sp->empty() && sp->contains(x)) return "pointer";
    }
    return "";
  }
  for (const auto& sp : spans_) {
    if (sp.onClick && sp.contains(x)) return "pointer";
  }
  return "";
}

}  // namespace zuv::ui
