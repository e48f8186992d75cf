/*
 * Creates the shared text field, places it on a surface and routes pointer events to whichever
 * field has captured them.
 */
#include "ui/panels/panel_input.h"

namespace zuv::ui {

std::shared_ptr<widgets::InputWidget> newPanelInput() {
  widgets::InputConfig c;
  c.Prefix = " \u276F ";
  c.PrefixStyle = widgets::StyleInputItem;
  auto in = widgets::NewInputWidget(std::move(c));
  in->SetFocused(true);
  return in;
}

void renderPanelInput(widgets::Surface& s, widgets::InputWidget& in, int64_t x, int64_t y, int64_t width) {
  auto sub = s.Sub({x, y, width, 1});
  const auto o = sub->Origin();
  const auto size = sub->Size();
  // The rectangle is in screen coordinates: local (2, 1) on a surface starting at (5, 1) becomes
  // (7, 2).
  in.SetRect({o.X, o.Y, size.W, size.H});
  in.Render(*sub);
}

widgets::EventResult handleInputDrag(const tui::Event& ev, const std::vector<widgets::InputWidget*>& inputs) {
  if (widgets::AsKey(ev)) {
    // Null entries are skipped, here and in the mouse loop.
    for (auto* in : inputs)
      if (in) in->CancelPointerCapture();
    return widgets::EventNotHandled;
  }
  if (!widgets::AsMouse(ev)) return widgets::EventNotHandled;
  for (auto* in : inputs)
    if (in && in->OwnsPointerCapture()) return in->HandleEvent(ev);
  return widgets::EventNotHandled;
}

}  // namespace zuv::ui
