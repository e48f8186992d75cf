/*
 * Draws a framed input line near the bottom of its area and routes events to it. Keys pass through
 * OnKey, then the Enter and Esc callbacks, and only then reach the input; mouse events go straight
 * to it. Render decides whether the field is visible, and CursorPosition relies on that.
 */
#include "ui/panels/command_line.h"

namespace zuv::ui {

CommandLineWidget::CommandLineWidget(std::string prefix) : Prefix(prefix.empty() ? ":" : std::move(prefix)) {
  widgets::InputConfig c;
  c.Prefix = Prefix;
  c.Style = widgets::StyleInputItem;
  // The callback is looked up when it runs: owners set OnChange after construction.
  c.OnChange = [this](const std::string& text) {
    // The handler is copied before the call, so it may replace OnChange while it runs.
    auto cb = OnChange;
    if (cb) cb(text);
  };
  input_ = widgets::NewInputWidget(std::move(c));
  input_->SetFocused(true);
}

std::shared_ptr<CommandLineWidget> NewCommandLineWidget(const std::string& prefix) {
  return std::make_shared<CommandLineWidget>(prefix);
}

void CommandLineWidget::SetFocused(bool f) {
  input_->SetFocused(f);
  if (!f) input_->CancelPointerCapture();
}

widgets::CursorPos CommandLineWidget::CursorPosition() {
  // Before the first layout, or when the field has no room, an empty position is returned instead
  // of a stale one.
  if (!laidOut_ || !fieldShown_) return {};
  return input_->CursorPosition();
}

void CommandLineWidget::Render(widgets::Surface& s) {
  const auto [w, h] = s.Size();
  if (w < 4 || h < 4) {
    laidOut_ = false;
    fieldShown_ = false;
    return;
  }
  // The last row of the area stays free.
  boxX_ = 0;
  // With a height of 10 the frame takes rows 6 to 8, the text row 7, and row 9 stays free.
  boxY_ = h - 4;
  boxW_ = w;
  laidOut_ = true;
  fieldShown_ = false;
  s.ClearRect(0, boxY_, w, 3, 0);
  s.DrawBorder(0, boxY_, w, 3, Borders ? *Borders : term::SingleBorderSet, widgets::StyleBorderActive);
  const int64_t fw = w - 4;
  if (fw <= 0) return;
  fieldShown_ = true;
  const auto o = s.Origin();
  // SetRect takes the surface's origin into account, while Sub below counts from the surface
  // itself; both must describe the same row.
  input_->SetRect({o.X + 2, o.Y + h - 3, fw, 1});
  auto field = s.Sub({2, h - 3, fw, 1});
  input_->Render(*field);
}

widgets::EventResult CommandLineWidget::HandleEvent(const tui::Event& ev) {
  if (widgets::AsMouse(ev)) return input_->HandleEvent(ev);
  if (const auto* k = widgets::AsKey(ev)) return handleKey(*k);
  return widgets::EventNotHandled;
}

widgets::EventResult CommandLineWidget::handleKey(const tui::KeyEvent& k) {
  if (auto filter = OnKey; filter && filter(k)) return widgets::EventHandled;
  if (k.key == tui::KeyEnter) {
    // Enter and Esc are consumed even without a callback, so the input never sees them.
    if (auto cb = OnSubmit) cb(input_->Text());
    return widgets::EventHandled;
  }
  if (k.key == tui::KeyEsc) {
    if (auto cb = OnCancel) cb();
    return widgets::EventHandled;
  }
  return input_->HandleEvent(tui::Event(k));
}

}  // namespace zuv::ui
