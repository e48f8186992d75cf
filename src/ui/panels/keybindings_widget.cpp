/*
 * Lists commands with their shortcuts, narrows the list by fuzzy search and records a new key or
 * two-step chord for the selected one. Typing goes to the input field, whose change callback
 * rebuilds items from allItems; selected and scrollOffset index into items. Recording takes over
 * the keyboard until a key is confirmed, a chord is complete or it is cancelled, and the result
 * goes to the host. Render works out the box, the scroll position and the button regions in screen
 * coordinates, and mouse handling relies on those, so a click is judged by the last drawn frame.
 */
#include "ui/panels/keybindings_widget.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "config/text.h"
#include "i18n/i18n.h"
#include "term/keys.h"
#include "textwidth/textwidth.h"
#include "tui/key.h"
#include "ui/panels/dialog_styles.h"
#include "ui/panels/fuzzy.h"
#include "ui/panels/panel_input.h"

namespace zuv::ui {

using widgets::EventResult;

namespace {

constexpr term::Style kStyleInput = 72;
// Matches cases 0 to 4 of activateAction and the labels of renderFooterActions; all three have to
// change together.
constexpr int kActions = 5;

int64_t count(const std::vector<keybindingEntry>& v) { return static_cast<int64_t>(v.size()); }

bool isBackspace(int key) { return key == tui::KeyBackspace || key == tui::KeyBackspace2; }

}  // namespace

std::string specialKeyName(const tui::KeyEvent& k) {
  switch (k.key) {
    case tui::KeyEnter:
      return "enter";
    case tui::KeyTab:
      return "tab";
    case tui::KeyBacktab:
      return "shift+tab";
    case tui::KeyBackspace:
    case tui::KeyBackspace2:
      return "backspace";
    case tui::KeyDelete:
      return "delete";
    case tui::KeyInsert:
      return "insert";
    case tui::KeyUp:
      return "up";
    case tui::KeyDown:
      return "down";
    case tui::KeyLeft:
      return "left";
    case tui::KeyRight:
      return "right";
    case tui::KeyHome:
      return "home";
    case tui::KeyEnd:
      return "end";
    case tui::KeyPgUp:
      return "pgup";
    case tui::KeyPgDn:
      return "pgdn";
    case tui::KeyEsc:
      return "escape";
    default:
      break;
  }
  // Covers F1 to F12 and counts from the first: KeyF1 + 4 gives "f5". Higher function keys return
  // an empty name and end up as a hex code in describeKeyCombo.
  if (k.key >= tui::KeyF1 && k.key < tui::KeyF1 + 12) return "f" + std::to_string(k.key - tui::KeyF1 + 1);
  return "";
}

std::string describeKeyCombo(const tui::KeyEvent& k) {
  std::vector<std::string> parts;
  if (k.mod & tui::ModCtrl) parts.emplace_back("ctrl");
  if (k.mod & tui::ModShift) parts.emplace_back("shift");
  if (k.mod & tui::ModAlt) parts.emplace_back("alt");
  std::string name = specialKeyName(k);
  if (name.empty() && k.key == tui::KeyRune && !k.text.empty()) {
    char32_t r = k.Rune();
    // A space separates the two steps of a recorded chord, so the space key needs a word of its
    // own.
    if (r == U' ') {
      name = "space";
    } else {
      name.clear();
      base::AppendRune(name, static_cast<int32_t>(r));
    }
  }
  // Control combinations can arrive as a letter code without text: 75 with Ctrl held becomes 75 +
  // 32 = 107, "k", and so "ctrl+k".
  if (name.empty() && k.key >= 65 && k.key <= 90) name = std::string(1, static_cast<char>(k.key + 32));
  // The last resort keeps the name from being empty: code 277 becomes "0x115".
  if (name.empty()) name = fmt::format("0x{:x}", k.key);
  parts.push_back(std::move(name));
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += "+";
    out += parts[i];
  }
  return out;
}

KeybindingsWidget::KeybindingsWidget(const std::vector<command::Command>& commands) {
  for (const auto& c : commands) allItems.push_back({c.ID, c.Title, c.Keywords});
  // Compares titles byte by byte, so upper-case letters sort before lower-case ones. This order is
  // the list's order without a filter and settles equal scores with one.
  std::sort(allItems.begin(), allItems.end(),
            [](const keybindingEntry& a, const keybindingEntry& b) { return a.Title < b.Title; });
  input = newPanelInput();
  input->Config.Placeholder = std::string(i18n::Text("keybindings.searchShortcutsOrCommands"));
  // The widget owns its input, so the callback holds it by plain pointer.
  input->Config.OnChange = [this](const std::string&) { filter(); };
  filter();
}

std::shared_ptr<KeybindingsWidget> NewKeybindingsWidget(const std::vector<command::Command>& commands) {
  return std::make_shared<KeybindingsWidget>(commands);
}

// Filters directly, so the list is right whether or not SetText reports a change through OnChange;
// a second run over the same text gives the same result.
void KeybindingsWidget::SetFilter(const std::string& text) {
  input->SetText(text);
  filter();
}

void KeybindingsWidget::filter() {
  // A local copy, because q is a view of the trimmed part and needs the text to live until
  // matching is done.
  const std::string text = input->Text();
  const std::string_view q = config::TrimSpace(text);
  // The old index means nothing in the new list, so the selection and scrolling go back to the top
  // even when the filter becomes empty.
  selected = scrollOffset = 0;
  if (q.empty()) {
    items = allItems;
    return;
  }
  FuzzyQuery fq(q);
  struct Scored {
    const keybindingEntry* e;
    int64_t score;
  };
  std::vector<Scored> hits;
  for (const auto& e : allItems) {
    bool matched = false;
    int64_t best = 0;
    // Keeps the entry's best score. The first match is taken as it is, not compared with the
    // initial 0, so a negative score would survive. Keywords and ids count half: a keyword match
    // of 50 gives 25 and loses to a title match of 30.
    auto take = [&](fuzzyResult r, bool half) {
      if (!r.matched) return;
      int64_t s = half ? r.score / 2 : r.score;
      best = matched ? std::max(best, s) : s;
      matched = true;
    };
    take(fq.Match(e.Title), false);
    if (GetShortcut) {
      std::string sc = GetShortcut(e.CmdID);
      if (!sc.empty()) take(fq.Match(sc), false);
    }
    for (const auto& k : e.Keywords) take(fq.Match(k), true);
    take(fq.Match(e.CmdID), true);
    if (matched) hits.push_back({&e, best});
  }
  // Equal scores keep the title order.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
  // The hits point into allItems, so emptying items does not invalidate them.
  items.clear();
  items.reserve(hits.size());
  for (const auto& h : hits) items.push_back(*h.e);
}

// An empty recordChord means that the first key is still awaited. With no entry to bind, for
// example when the filter matches nothing, recording does not start.
void KeybindingsWidget::startRecording() {
  if (!hasSelection()) return;
  recording = true;
  recordCombo.clear();
  recordChord.clear();
}

void KeybindingsWidget::stopRecording() {
  recording = false;
  recordCombo.clear();
  recordChord.clear();
}

// The first key is held back, since it may begin a chord. Enter then confirms it alone, and
// another key completes the chord: ctrl+k, Enter gives "ctrl+k", while ctrl+k, ctrl+c gives
// "ctrl+k ctrl+c".
void KeybindingsWidget::handleRecordKey(const tui::KeyEvent& k) {
  // Tested before the key is normalised, so Escape cancels at either step and cannot be recorded.
  if (k.key == tui::KeyEsc) {
    stopRecording();
    return;
  }
  auto norm = term::ControlKeyEvent(k, ControlModifiers.get());
  // A key that normalises to nothing is ignored and recording goes on.
  if (!norm) return;
  const std::string name = describeKeyCombo(*norm);
  if (recordChord.empty()) {
    recordCombo = recordChord = name;
    // Enter as the first key is recorded at once, because a second Enter would just confirm it.
    if (norm->key == tui::KeyEnter) finishRecording(name);
    return;
  }
  if (norm->key == tui::KeyEnter) {
    finishRecording(recordChord);
    return;
  }
  finishRecording(recordChord + " " + name);
}

// Takes the key by value: stopRecording clears recordChord, which is what the caller may have
// passed. Recording is already off when the host's callback runs.
void KeybindingsWidget::finishRecording(std::string key) {
  stopRecording();
  if (!hasSelection() || !OnEdit) return;
  auto cb = OnEdit;
  cb(items[selected].CmdID, key);
}

// The widget changes nothing itself; the next Render asks GetShortcut again and shows what the
// host made of the request. The callback is copied first, so the callable stays alive even if the
// host replaces OnReset during the call.
void KeybindingsWidget::resetSelected() {
  if (!hasSelection() || !OnReset) return;
  auto cb = OnReset;
  cb(items[selected].CmdID);
}

void KeybindingsWidget::clearSelected() {
  if (!hasSelection() || !OnClear) return;
  auto cb = OnClear;
  cb(items[selected].CmdID);
}

void KeybindingsWidget::activateAction(int action) {
  switch (action) {
    case 0:
      if (auto cb = OnDismiss) cb();
      break;
    case 1:
      startRecording();
      break;
    case 2:
      resetSelected();
      break;
    case 3:
      clearSelected();
      break;
    case 4:
      if (auto cb = OnHelp) cb();
      break;
    default:
      break;
  }
}

EventResult KeybindingsWidget::HandleEvent(const tui::Event& ev) {
  input->SetControlModifiers(ControlModifiers);
  // For keys the drag result is dropped, so the key is still handled below. For the mouse, a
  // result other than EventNotHandled ends the event here. Events of other kinds are reported as
  // handled too, which keeps them from going further.
  if (const auto* k = widgets::AsKey(ev)) {
    (void)handleInputDrag(ev, {input.get()});
    if (recording) {
      handleRecordKey(*k);
      return widgets::EventHandled;
    }
    return handleKey(*k);
  }
  if (const auto* m = widgets::AsMouse(ev)) {
    if (EventResult r = handleInputDrag(ev, {input.get()}); r != widgets::EventNotHandled) return r;
    return handleMouse(*m);
  }
  return widgets::EventHandled;
}

EventResult KeybindingsWidget::handleKey(const tui::KeyEvent& k) {
  const int64_t n = count(items);
  switch (k.key) {
    case tui::KeyTab:
      // With no button focused the value is -1, so Tab goes to 0, and from 4 it wraps to 0.
      // Shift+Tab goes to 4 from both -1 and 0.
      focusedAction = (focusedAction + 1) % kActions;
      return widgets::EventHandled;
    case tui::KeyBacktab:
      focusedAction = focusedAction <= 0 ? kActions - 1 : focusedAction - 1;
      return widgets::EventHandled;
    case tui::KeyEnter:
      if (focusedAction >= 0)
        activateAction(focusedAction);
      else
        startRecording();
      return widgets::EventHandled;
    case tui::KeyEsc:
      // Escape works in two stages: it first leaves the footer buttons, and closes the box when
      // none is focused.
      if (focusedAction >= 0) {
        focusedAction = -1;
      } else if (auto cb = OnDismiss) {
        cb();
      }
      return widgets::EventHandled;
    case tui::KeyUp:
      focusedAction = -1;
      // Wraps at both ends. An empty list leaves selected at 0, which hasSelection rejects.
      if (n > 0) selected = selected > 0 ? selected - 1 : n - 1;
      return widgets::EventHandled;
    case tui::KeyDown:
      focusedAction = -1;
      if (n > 0) selected = selected < n - 1 ? selected + 1 : 0;
      return widgets::EventHandled;
    case tui::KeyDelete:
      clearSelected();
      return widgets::EventHandled;
    default:
      break;
  }
  // Backspace edits the filter while it has text and resets the selected binding once it is empty.
  // Delete is caught above, so it clears the binding whatever the filter holds.
  if (isBackspace(k.key) && input->Text().empty()) {
    resetSelected();
    return widgets::EventHandled;
  }
  focusedAction = -1;
  input->HandleEvent(k);
  return widgets::EventHandled;
}

EventResult KeybindingsWidget::handleMouse(const tui::MouseEvent& m) {
  // The scrollbar goes first, so a running drag is not taken for a click on a row or button.
  if (showScroll) {
    auto [top, taken] = scrollbar.HandleEvent(m);
    if (taken) {
      scrollOffset = top;
      // The selection is pulled into the shown rows, because Render would otherwise scroll back to
      // it. With 12 rows, top 20 moves a selection of 3 to 20, and top 0 moves one of 25 to 11.
      if (top > selected) {
        selected = top;
      } else if (visibleItems > 0 && selected >= top + visibleItems) {
        selected = std::min(top + visibleItems - 1, count(items) - 1);
      }
      return scrollbar.IsDragging() ? widgets::EventCapture : widgets::EventHandled;
    }
    if (scrollbar.IsDragging()) return widgets::EventCapture;
  }
  // The wheel moves the selection without wrapping, and the next Render scrolls to keep it in
  // view.
  if (m.buttons & tui::WheelUp) {
    if (selected > 0) --selected;
    return widgets::EventHandled;
  }
  if (m.buttons & tui::WheelDown) {
    if (selected < count(items) - 1) ++selected;
    return widgets::EventHandled;
  }
  if (!(m.buttons & tui::ButtonPrimary)) return widgets::EventHandled;
  if (m.y == inputY) {
    if (recording) stopRecording();
    return input->HandleEvent(m);
  }
  // While recording, a hint replaces the buttons, but their regions stay from the last frame until
  // the next Render, so they are not tested here.
  if (!recording) {
    if (btnEdit.Contains(m.x, m.y)) {
      startRecording();
      return widgets::EventHandled;
    }
    if (btnReset.Contains(m.x, m.y)) {
      resetSelected();
      return widgets::EventHandled;
    }
    if (btnClear.Contains(m.x, m.y)) {
      clearSelected();
      return widgets::EventHandled;
    }
    if (btnHelp.Contains(m.x, m.y)) {
      if (auto cb = OnHelp) cb();
      return widgets::EventHandled;
    }
    if (btnClose.Contains(m.x, m.y)) {
      if (auto cb = OnDismiss) cb();
      return widgets::EventHandled;
    }
  }
  // The list starts three rows down, after the border, the input and a separator. With boxY 2 and
  // scrollOffset 5, a click at y 7 is row 2 and selects entry 7. A click on an empty row ends
  // recording but keeps the selection.
  const int64_t row = m.y - boxY - 3;
  if (row >= 0 && row < visibleItems) {
    if (recording) stopRecording();
    const int64_t index = scrollOffset + row;
    if (index < count(items)) selected = index;
  }
  return widgets::EventHandled;
}

widgets::CursorPos KeybindingsWidget::CursorPosition() {
  if (recording || focusedAction >= 0) return widgets::CursorPos{-1, -1, false};
  return input->CursorPosition();
}

bool KeybindingsWidget::OwnsPointerCapture() { return input->OwnsPointerCapture() || scrollbar.IsDragging(); }

bool KeybindingsWidget::CancelPointerCapture() { return input->CancelPointerCapture(); }

void KeybindingsWidget::Render(widgets::Surface& s) {
  const auto [w, h] = s.Size();
  const auto origin = s.Origin();
  // The order of the limits matters, as the last one wins. Width 30 gives 21, is raised to 40 and
  // cut to 26. For the height the minimum comes last, so four entries on 5 rows go from 10 to 3 to
  // 7, keeping one list row even if the box is taller than the surface.
  int64_t bw = std::min<int64_t>(7 * w / 10, 70);
  bw = std::max<int64_t>(bw, 40);
  bw = std::min<int64_t>(bw, w - 4);
  int64_t bh = std::min<int64_t>(count(items) + 6, 18);
  bh = std::min<int64_t>(bh, h - 2);
  bh = std::max<int64_t>(bh, 7);
  const int64_t x = (w - bw) / 2;
  const int64_t y = 2;
  boxX = x + origin.X;
  boxY = y + origin.Y;
  boxW = bw;
  boxH = bh;
  // Cleared before the early return, so a frame without buttons leaves no old regions to click.
  btnEdit = btnReset = btnClear = btnHelp = btnClose = HitRegion{};
  showScroll = false;
  // The six other rows are two borders, the input, two separators and the footer.
  visibleItems = std::max<int64_t>(bh - 6, 0);
  if (bw < 4) return;

  const term::BorderSet& b = Borders ? *Borders : term::SingleBorderSet;
  s.DrawBorder(x, y, bw, bh, b, kDialogBorder);
  s.ClearRect(x + 1, y + 1, bw - 2, bh - 2, kDialogClear);
  renderPanelInput(s, *input, x + 1, y + 1, bw - 2);
  inputX = x + 1 + origin.X;
  inputY = y + 1 + origin.Y;

  std::string line;
  for (int64_t i = 0; i < bw - 2; ++i) base::AppendRune(line, static_cast<int32_t>(b.Horizontal));
  auto separator = [&s, &line, x = x, bw = bw](int64_t row) {
    s.DrawText(x + 1, row, line, x + bw - 1, kDialogBorder);
  };
  separator(y + 2);

  if (visibleItems > 0) {
    // Scrolls just far enough to show the selection: with 12 rows, selecting entry 15 from the top
    // gives an offset of 15 - 12 + 1 = 4.
    if (scrollOffset > selected) scrollOffset = selected;
    if (selected >= scrollOffset + visibleItems) scrollOffset = selected - visibleItems + 1;
  }
  scrollOffset = std::max<int64_t>(scrollOffset, 0);
  showScroll = count(items) > visibleItems;
  // An exclusive limit; the scrollbar takes the column beside the right border.
  const int64_t right = showScroll ? x + bw - 2 : x + bw - 1;
  for (int64_t i = 0; i < visibleItems; ++i) {
    const int64_t index = scrollOffset + i;
    if (index >= count(items)) break;
    const bool isSelected = index == selected;
    const int64_t row = y + 3 + i;
    const term::Style style = isSelected ? kDialogSelected : kDialogItem;
    s.ClearRect(x + 1, row, right - x - 1, 1, style);
    const keybindingEntry& e = items[index];
    s.DrawText(x + 2, row, e.Title, right - 1, style);
    if (isSelected && recording) {
      std::string text =
          recordCombo.empty() ? std::string(i18n::Text("keybindings.pressKey")) : recordCombo + " ...";
      const int64_t tx = right - textwidth::String(text) - 1;
      if (tx > x + 1) s.DrawText(tx, row, text, right, kStyleInput);
    } else {
      renderShortcut(s, e, row, right, isSelected);
    }
  }
  if (showScroll) {
    // The bar gets screen coordinates for the mouse but is drawn in the surface's own.
    scrollbar.X = x + bw - 2 + origin.X;
    scrollbar.Y = y + 3 + origin.Y;
    scrollbar.Height = visibleItems;
    scrollbar.TotalItems = count(items);
    scrollbar.TopItem = scrollOffset;
    scrollbar.Render(s, x + bw - 2, y + 3);
  }
  separator(y + bh - 3);
  s.ClearRect(x + 1, y + bh - 2, bw - 2, 1, kDialogClear);
  if (recording) {
    s.DrawText(x + 2, y + bh - 2, i18n::Text("keybindings.pressKeyCombinationEnterToConfirm"), x + bw - 2,
               kDialogMuted);
  } else {
    renderFooterActions(s, x, y + bh - 2, bw, origin);
  }
}

void KeybindingsWidget::renderShortcut(widgets::Surface& s, const keybindingEntry& e, int64_t row,
                                       int64_t right, bool isSelected) {
  if (!GetShortcut) return;
  std::string sc = GetShortcut(e.CmdID);
  if (sc.empty()) return;
  // An asterisk marks a shortcut that differs from the default, including one for a command whose
  // default is empty.
  if (GetDefault && GetDefault(e.CmdID) != sc) sc = "* " + sc;
  const int64_t tx = right - textwidth::String(sc) - 1;
  // boxX is a screen column, so the origin is taken off again; a shortcut too wide for the row is
  // left out.
  if (tx <= boxX - s.Origin().X + 1) return;
  s.DrawText(tx, row, sc, right, isSelected ? kDialogSelected : kDialogMuted);
}

void KeybindingsWidget::renderFooterActions(widgets::Surface& s, int64_t x, int64_t row, int64_t bw,
                                            widgets::Point origin) {
  const int64_t limit = x + bw - 2;
  auto label = [&](int action, std::string_view text, int64_t at, HitRegion& hit) {
    const term::Style st = focusedAction == action ? kDialogSelected : kDialogClear;
    const int64_t end = s.DrawText(at, row, text, limit, st);
    // The region is what was really drawn; a label with no room left gets width 0.
    hit = HitRegion{at + origin.X, row + origin.Y, std::max<int64_t>(end - at, 0)};
    return end;
  };
  const std::string cancel(i18n::Text("general.cancel"));
  const int64_t cancelEnd = label(0, cancel, x + 2, btnClose);
  const std::string names[4] = {
      std::string(i18n::Text("keybindings.edit")), std::string(i18n::Text("general.reset")),
      std::string(i18n::Text("general.clear")), std::string(i18n::Text("general.help"))};
  // Three gaps between four names. Widths 4, 5, 5 and 4 make 21, so with limit 60 the group starts
  // at 39, or further right if Cancel reaches that far; the excess is cut at the limit.
  int64_t total = 3;
  for (const auto& n : names) total += textwidth::String(n);
  int64_t at = std::max(limit - total, cancelEnd + 1);
  // Same order as names; index i belongs to action i + 1, since 0 is Cancel.
  HitRegion* hits[4] = {&btnEdit, &btnReset, &btnClear, &btnHelp};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) at = s.DrawText(at, row, " ", limit, kDialogClear);
    at = label(i + 1, names[i], at, *hits[i]);
  }
}

}  // namespace zuv::ui
