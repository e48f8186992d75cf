/*
 * Runs a two-row search and replace bar whose text lives with the host and is reached only through
 * callbacks. Keys, buttons and edits of the search field lead to the same few methods, which share
 * the hit list, the current index and the options. After asking the host to replace something, the
 * bar searches again, so its hits follow the changed text. Render stores the layout that mouse
 * handling reads, so a press is judged by the most recent drawing.
 */
#include "ui/panels/replace_bar.h"

#include <algorithm>
#include <utility>

#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "ui/panels/panel_input.h"

namespace zuv::ui {

namespace {

std::shared_ptr<widgets::InputWidget> newBarField(const char* placeholder) {
  auto in = newPanelInput();
  in->Config.Prefix.clear();
  in->Config.Placeholder = std::string(i18n::Text(placeholder));
  return in;
}

// A name without a rune gives an empty label instead of an encoded zero character.
std::string iconChar(std::string_view name) {
  const char32_t r = icons::Rune(name);
  return r ? buffer::EncodeRune(r) : std::string();
}

// The right and bottom edges are exclusive, so an empty rectangle contains no point.
bool inside(const widgets::Rect& r, int64_t x, int64_t y) {
  return x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
}

}  // namespace

ReplaceBarWidget::ReplaceBarWidget() {
  SearchInput = newBarField("search.search");
  // These callbacks hold a plain pointer to the bar, so they may run only while it exists. A
  // changed query starts again at the first hit.
  SearchInput->Config.OnChange = [this](const std::string&) {
    Current = 0;
    search();
  };
  // The order matters: syncMarks addresses these buttons by index, 0 for case and 1 for regex.
  SearchInput->Actions = {{"Aa", false, [this] { toggleOption(false); }},
                          {".*", false, [this] { toggleOption(true); }}};
  ReplaceInput = newBarField("general.replace");
  ReplaceInput->Actions = {{iconChar("replace"), false, [this] { replaceCurrent(); }},
                           {std::string(i18n::Text("search.all")), false, [this] { replaceAll(); }}};
  // Both fields come out of newPanelInput focused; this takes the focus from the replace field.
  syncInputFocus();
}

std::shared_ptr<ReplaceBarWidget> NewReplaceBarWidget() { return std::make_shared<ReplaceBarWidget>(); }

// Derives both fields' focus from focused_ and focusRow, so at most one has it. A field is told
// only when its state changes.
void ReplaceBarWidget::syncInputFocus() {
  const bool onSearch = focused_ && focusRow == 0;
  const bool onReplace = focused_ && focusRow == 1;
  if (SearchInput->IsFocused() != onSearch) SearchInput->SetFocused(onSearch);
  if (ReplaceInput->IsFocused() != onReplace) ReplaceInput->SetFocused(onReplace);
}

void ReplaceBarWidget::SetFocused(bool f) {
  focused_ = f;
  syncInputFocus();
}

std::shared_ptr<widgets::InputWidget> ReplaceBarWidget::FocusedInput() {
  if (!focused_) return nullptr;
  return focusRow == 1 ? ReplaceInput : SearchInput;
}

widgets::CursorPos ReplaceBarWidget::CursorPosition() {
  auto in = FocusedInput();
  return in ? in->CursorPosition() : widgets::CursorPos{};
}

bool ReplaceBarWidget::CancelPointerCapture() {
  // Both results are taken before they are combined; a direct || would skip the second field
  // whenever the first had a capture.
  const bool a = SearchInput->CancelPointerCapture();
  const bool b = ReplaceInput->CancelPointerCapture();
  return a || b;
}

bool ReplaceBarWidget::OwnsPointerCapture() {
  return SearchInput->OwnsPointerCapture() || ReplaceInput->OwnsPointerCapture();
}

void ReplaceBarWidget::SetControlModifiers(std::shared_ptr<const uint16_t> mask) {
  SearchInput->SetControlModifiers(mask);
  ReplaceInput->SetControlModifiers(std::move(mask));
}

void ReplaceBarWidget::search() {
  searchHits(FindHits(OnSearch), ShowHit(OnNavigate), Query(), Options, Matches, Current);
}

// No navigation callback is passed, which is why the editor stays where it is.
void ReplaceBarWidget::Refresh() { refreshHits(FindHits(OnSearch), Query(), Options, Matches, Current); }

void ReplaceBarWidget::step(bool forward) { stepHits(ShowHit(OnNavigate), Matches, Current, forward); }

// The index stays: after a replacement it shows the next hit, or the first when it ran
// past the end.
void ReplaceBarWidget::replaceCurrent() {
  // The text may have changed since the last search, and a stale hit would put the replacement in
  // the wrong place.
  Refresh();
  // The local copy keeps the callback alive even if the host reassigns OnReplace while it runs.
  auto replace = OnReplace;
  if (Matches.empty() || !replace) return;
  replace(
      Matches[static_cast<size_t>(std::clamp<int64_t>(Current, 0, static_cast<int64_t>(Matches.size()) - 1))],
      ReplaceInput->Text());
  search();
}

// The host gets the query and options, not the hit list, and is called even when there are no
// hits.
void ReplaceBarWidget::replaceAll() {
  auto all = OnReplaceAll;
  if (!all) return;
  all(Query(), ReplaceInput->Text(), Options);
  search();
}

// Render calls this too, so options set from outside show up at the next drawing.
void ReplaceBarWidget::syncMarks() {
  if (SearchInput->Actions.size() < 2) return;
  SearchInput->Actions[0].Active = Options.CaseSensitive;
  SearchInput->Actions[1].Active = Options.UseRegex;
}

void ReplaceBarWidget::toggleOption(bool regex) {
  bool& flag = regex ? Options.UseRegex : Options.CaseSensitive;
  flag = !flag;
  syncMarks();
  Current = 0;
  search();
}

void ReplaceBarWidget::Render(widgets::Surface& s) {
  syncMarks();
  // The label is chosen at each drawing because the icon mode can change while the bar exists.
  if (ReplaceInput->Actions.size() >= 2) {
    ReplaceInput->Actions[1].Label =
        icons::ActiveIsNerd() ? iconChar("replace-all") : std::string(i18n::Text("search.all"));
  }
  layout = renderFindBar(s, Borders, Query(), Current, static_cast<int64_t>(Matches.size()), true,
                         static_cast<bool>(OnToggleFind));
  const auto& b = layout.barRect;
  renderFindBarInput(s, *SearchInput, layout.inputX, b.Y + 1, layout.inputW);
  // The field stops before the right border: with the bar at 10, width 40 and input at 20, it gets
  // 29 columns, 20 to 48. A bar too narrow for it gives 0.
  renderFindBarInput(s, *ReplaceInput, layout.inputX, b.Y + 2,
                     std::max<int64_t>(b.X + b.W - layout.inputX - 1, 0));
}

widgets::EventResult ReplaceBarWidget::HandleEvent(const tui::Event& ev) {
  // This comes first so that a drag goes on after the pointer leaves the field or the bar.
  if (auto r = handleInputDrag(ev, {SearchInput.get(), ReplaceInput.get()}); r != widgets::EventNotHandled)
    return r;
  widgets::EventResult res = widgets::EventNotHandled;
  if (const auto* m = widgets::AsMouse(ev)) {
    res = handleMouse(ev, *m);
  } else if (const auto* k = widgets::AsKey(ev)) {
    res = handleKey(*k);
  }
  // Tab changes only focusRow, so the fields catch up here. This also runs after callbacks such as
  // OnDismiss, so the host must keep the bar alive until HandleEvent returns.
  syncInputFocus();
  return res;
}

widgets::EventResult ReplaceBarWidget::handleMouse(const tui::Event& ev, const tui::MouseEvent& m) {
  if (!(m.buttons & tui::ButtonPrimary)) return widgets::EventNotHandled;
  // The frame and the input column are compared in the bar's own coordinates, but the buttons
  // below in screen coordinates.
  const int64_t x = m.x - rect.X;
  const int64_t y = m.y - rect.Y;
  const auto& b = layout.barRect;
  // A press outside gives up the focus and stays unhandled, so whatever lies there can still react
  // to it.
  if (!inside(b, x, y)) {
    SetFocused(false);
    return widgets::EventNotHandled;
  }
  SetFocused(true);
  if (layout.btnToggle.Contains(m.x, m.y) && OnToggleFind) {
    auto cb = OnToggleFind;
    cb();
    return widgets::EventHandled;
  }
  // The buttons come before the fields: the search field's span reaches the border.
  if (layout.btnPrev.Contains(m.x, m.y)) {
    step(false);
    return widgets::EventHandled;
  }
  if (layout.btnNext.Contains(m.x, m.y)) {
    step(true);
    return widgets::EventHandled;
  }
  if (layout.btnClose.Contains(m.x, m.y)) {
    if (auto cb = OnDismiss) cb();
    return widgets::EventHandled;
  }
  const bool inColumns = x >= layout.inputX && x < b.X + b.W - 1;
  if (inColumns && y == b.Y + 1) {
    focusRow = 0;
    syncInputFocus();
    const auto r = SearchInput->HandleEvent(ev);
    return r != widgets::EventNotHandled ? r : widgets::EventHandled;
  }
  if (inColumns && y == b.Y + 2) {
    focusRow = 1;
    syncInputFocus();
    return ReplaceInput->HandleEvent(ev);
  }
  return widgets::EventHandled;
}

widgets::EventResult ReplaceBarWidget::handleKey(const tui::KeyEvent& k) {
  // Without focus only Escape is taken, so the bar can still be dismissed from elsewhere.
  if (!focused_) {
    if (k.key != tui::KeyEsc) return widgets::EventNotHandled;
    if (auto cb = OnDismiss) cb();
    return widgets::EventHandled;
  }
  switch (k.key) {
    case tui::KeyTab:
    case tui::KeyBacktab:
      // With two rows, Tab and Backtab amount to the same swap.
      focusRow = 1 - focusRow;
      return widgets::EventHandled;
    case tui::KeyEnter:
      if (focusRow == 1) {
        replaceCurrent();
      } else {
        step(!(k.mod & tui::ModShift));
      }
      return widgets::EventHandled;
    case tui::KeyEsc:
      if (auto cb = OnDismiss) cb();
      return widgets::EventHandled;
    case tui::KeyUp:
      step(false);
      return widgets::EventHandled;
    case tui::KeyDown:
      step(true);
      return widgets::EventHandled;
    default:
      break;
  }
  // Other Alt combinations fall through to the focused field.
  if ((k.mod & tui::ModAlt) && k.key == tui::KeyRune && !k.text.empty()) {
    switch (k.text[0]) {
      case 'c':
        toggleOption(false);
        return widgets::EventHandled;
      case 'r':
        replaceAll();
        return widgets::EventHandled;
      case 'x':
        toggleOption(true);
        return widgets::EventHandled;
      default:
        break;
    }
  }
  auto field = focusRow == 1 ? ReplaceInput : SearchInput;
  // The field's own result is dropped: while focused, the bar consumes every key, even one the
  // field ignores.
  field->HandleEvent(tui::Event(k));
  return widgets::EventHandled;
}

}  // namespace zuv::ui
