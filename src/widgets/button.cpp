/*
 * Implements push buttons, check boxes and dropdowns on top of the shared box drawing. Mouse
 * events pass through PressEdge, which needs the previous button state that each widget stores,
 * and then through a hit test against the rectangle set at layout. Keys act on the focused widget,
 * except that a button's accelerator also works without focus. A dropdown delegates drawing,
 * measuring and focus to an inner button but handles events itself.
 */
#include "widgets/button.h"

#include "icons/icons.h"
#include "term/keys.h"
#include "textwidth/textwidth.h"
#include "unicode/unicode.h"
#include "widgets/labels.h"

namespace zuv::widgets {

// This also records the state for the next call, so callers run it before their hit test. A press
// that starts outside and is dragged in is then no longer fresh on arrival.
bool PressEdge(const tui::MouseEvent& m, bool* wasPressed) {
  bool down = (m.buttons & tui::ButtonPrimary) != 0;
  bool fresh = down && !*wasPressed;
  *wasPressed = down;
  return fresh;
}

namespace {

bool IsEnterOrSpace(const tui::KeyEvent& k) {
  return k.key == tui::KeyEnter || (k.key == tui::KeyRune && term::KeyRune(k) == U' ');
}

}  // namespace

// Button.

std::shared_ptr<ButtonWidget> NewButtonWidget(ButtonConfig c) { return std::make_shared<ButtonWidget>(std::move(c)); }

ButtonWidget::ButtonWidget(ButtonConfig c) : Config(std::move(c)) {
  if (Config.Box) {
    Box = *Config.Box;
  } else {
    Box.PaddingLeft = 1;
    Box.PaddingRight = 1;
  }
  const std::string& l = Config.Label;
  size_t amp = l.find('&');
  // An ampersand at the very end marks nothing and stays visible. Only the first one is examined:
  // "a&&b" becomes "a&b" with '&' as the accelerator at index 1.
  if (amp != std::string::npos && amp + 1 < l.size()) {
    label = l.substr(0, amp) + l.substr(amp + 1);
    // The index counts runes, not bytes, because Render compares it with positions in the decoded
    // text.
    accelIndex = static_cast<int64_t>(DecodeRunes(l.substr(0, amp)).size());
    std::u32string rest = DecodeRunes(std::string_view(l).substr(amp + 1));
    accelRune = rest.empty() ? 0 : rest[0];
  } else {
    label = l;
  }
}

void ButtonWidget::SetLabel(std::string text) {
  label = std::move(text);
  accelIndex = -1;
  accelRune = 0;
}

// The order of the tests is the precedence: disabled beats focus, focus beats an explicit style,
// and that beats the variant.
term::Style ButtonWidget::style() const {
  if (Disabled) return StyleMuted;
  if (focused) return StyleButtonFocused;
  if (Config.Style != 0) return Config.Style;
  switch (Config.Variant) {
    case ButtonVariantFilled:
      return StyleButtonFilled;
    case ButtonVariantInverse:
      return StyleButtonInverse;
    case ButtonVariantMuted:
      return StyleMuted;
    default:
      return StyleButtonItem;
  }
}

std::u32string ButtonWidget::shown() const {
  std::u32string r = DecodeRunes(label);
  if (Config.Variant == ButtonVariantBracketed) r = U"[" + r + U"]";
  return r;
}

int64_t ButtonWidget::Width() {
  std::u32string r = shown();
  return textwidth::Runes(std::span<const char32_t>(r.data(), r.size())) + BoxOverheadW();
}

void ButtonWidget::Render(Surface& s) {
  term::Style st = style();
  auto bordered = BorderedInterior(s);
  auto [bw, bh] = bordered->Size();
  // Fills the text row and the padding around it, which the text loop below does not reach.
  if (bw > 0 && bh > 0) bordered->ClearRect(0, 0, bw, 1 + Box.PaddingTop + Box.PaddingBottom, st);
  auto inner = RenderBox(s);
  int64_t w = inner->Size().W;
  if (w <= 0) return;
  std::u32string text = shown();
  // The opening bracket moves the text one place right, so the underline moves with it.
  int64_t accel = accelIndex < 0 ? -1 : accelIndex + (Config.Variant == ButtonVariantBracketed ? 1 : 0);
  int64_t x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int64_t cw = textwidth::Rune(text[i]) > 1 ? 2 : 1;
    // A two-column rune is never split: if only one column is left, a blank goes there and the
    // text ends.
    if (x + cw > w) {
      inner->SetCell(x, 0, StyledCell(U' ', st));
      break;
    }
    term::Cell c = StyledCell(text[i], st);
    c.Underline = static_cast<int64_t>(i) == accel;
    inner->SetCell(x, 0, c);
    x += cw;
  }
}

void ButtonWidget::trigger() {
  if (Disabled) return;
  // Copies: a handler may replace the configuration or drop this button.
  auto onClick = Config.OnClick;
  auto onCommand = Config.OnCommand;
  std::string command = Config.Command;
  if (onClick) onClick();
  // Only the local copies are used from here on, since onClick may already have destroyed this
  // object.
  if (onCommand && !command.empty()) onCommand(command);
}

EventResult ButtonWidget::HandleEvent(const tui::Event& ev) {
  if (const tui::MouseEvent* m = AsMouse(ev)) {
    // Nothing in the object may be touched after trigger returns, because the handler can drop the
    // button.
    if (PressEdge(*m, &wasPressed) && rect.Contains(m->x, m->y)) {
      trigger();
      return EventHandled;
    }
    return EventNotHandled;
  }
  const tui::KeyEvent* k = AsKey(ev);
  if (!k) return EventNotHandled;
  if (focused && IsEnterOrSpace(*k)) {
    trigger();
    return EventHandled;
  }
  if (accelRune != 0 && k->key == tui::KeyRune && !k->text.empty() &&
      unicode::ToLower(term::KeyRune(*k)) == unicode::ToLower(accelRune)) {
    trigger();
    return EventHandled;
  }
  return EventNotHandled;
}

std::string ButtonWidget::PointerShapeAt(int64_t x, int64_t y) {
  if (Disabled || !rect.Contains(x, y)) return "";
  return "pointer";
}

// Check box.

std::shared_ptr<CheckboxWidget> NewCheckboxWidget(CheckboxConfig c) {
  return std::make_shared<CheckboxWidget>(std::move(c));
}

void CheckboxWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  int64_t w = inner->Size().W;
  // The brackets and mark occupy columns 1 to 3, so anything under four columns is left without
  // them.
  if (w < 4) return;
  term::Style text = Config.Style;
  term::Style frame = focused ? StyleBorderActive : StyleBorder;
  inner->ClearRect(0, 0, w, 1, text);
  inner->SetCell(1, 0, StyledCell(U'[', frame));
  inner->SetCell(2, 0, StyledCell(Config.Checked ? U'x' : U' ', text));
  inner->SetCell(3, 0, StyledCell(U']', frame));
  inner->DrawText(5, 0, Config.Label, w, text);
}

void CheckboxWidget::toggle() {
  // The state flips before the callback runs, so a handler that reads Config sees the new value.
  Config.Checked = !Config.Checked;
  auto cb = Config.OnChange;
  if (cb) cb(Config.Checked);
}

EventResult CheckboxWidget::HandleEvent(const tui::Event& ev) {
  if (const tui::MouseEvent* m = AsMouse(ev)) {
    if (PressEdge(*m, &wasPressed) && rect.Contains(m->x, m->y)) {
      toggle();
      return EventHandled;
    }
    return EventNotHandled;
  }
  const tui::KeyEvent* k = AsKey(ev);
  if (!k || !focused) return EventNotHandled;
  if (IsEnterOrSpace(*k)) {
    toggle();
    return EventHandled;
  }
  return EventNotHandled;
}

// Dropdown.

namespace {

std::string DropdownLabel(const std::string& label) {
  if (!label.empty()) return label;
  std::string out;
  char32_t r = icons::Rune("more");
  if (r) out = EncodeRunes(std::u32string(1, r));
  return out;
}

}  // namespace

std::shared_ptr<DropdownWidget> NewDropdownWidget(DropdownConfig c) {
  return std::make_shared<DropdownWidget>(std::move(c));
}

// The inner button gets no click handler, as openMenu does that work. Its label goes through the
// button constructor, so an ampersand here is parsed as an accelerator mark.
DropdownWidget::DropdownWidget(DropdownConfig c) : Config(std::move(c)) {
  ButtonConfig bc;
  bc.Label = DropdownLabel(Config.Label);
  bc.Style = Config.Style;
  button = NewButtonWidget(std::move(bc));
  if (Config.Box) button->Box = *Config.Box;
}

void DropdownWidget::UpdateConfig(DropdownConfig c) {
  Config = std::move(c);
  std::string label = DropdownLabel(Config.Label);
  button->Config.Label = label;
  button->Config.Style = Config.Style;
  // The button keeps its displayed text apart from its Config, so changing Config.Label alone
  // would not alter what is drawn. SetLabel shows an ampersand as it stands.
  button->SetLabel(label);
  if (Config.Box) button->Box = *Config.Box;
}

void DropdownWidget::Render(Surface& s) {
  button->SetRect(rect);
  button->Render(s);
}

bool DropdownWidget::openMenu() {
  auto cb = Config.OnMenu;
  // Returning false lets the caller report the event as not handled, so it can pass on to other
  // widgets.
  if (!cb || Config.Entries.empty()) return false;
  // The handler gets a copy of the entries, so it may call UpdateConfig while still reading them.
  std::vector<MenuEntry> entries = Config.Entries;
  cb(entries, rect.X, rect.Y + rect.H);
  return true;
}

EventResult DropdownWidget::HandleEvent(const tui::Event& ev) {
  if (const tui::MouseEvent* m = AsMouse(ev)) {
    if (PressEdge(*m, &wasPressed) && rect.Contains(m->x, m->y)) return openMenu() ? EventHandled : EventNotHandled;
    return EventNotHandled;
  }
  const tui::KeyEvent* k = AsKey(ev);
  if (k && IsFocused() && IsEnterOrSpace(*k)) return openMenu() ? EventHandled : EventNotHandled;
  return EventNotHandled;
}

}  // namespace zuv::widgets
