/*
 * Shows what the terminal reported for a pressed key and what that key is bound to. A key event is
 * named, looked up through the host's callback and turned into the lines that Render draws in a
 * centred box. Keys pair up through chordFirst: one key fills it, the next is shown as the second
 * step of a chord and empties it again.
 */
#include <algorithm>

#include "base/text.h"
#include "i18n/i18n.h"
#include "textwidth/textwidth.h"
#include "tui/key.h"
#include "ui/panels/keybindings_widget.h"

namespace zuv::ui {
namespace {

constexpr term::Style kTesterClear = 0;
constexpr term::Style kTesterItem = 6;
constexpr term::Style kTesterSelected = 7;
constexpr term::Style kTesterBorder = 11;
constexpr term::Style kTesterMuted = 58;
// Two border rows, a blank row, six text rows and the closing hint: the text runs from y + 2 to y
// + 7 and the hint sits on y + 8.
constexpr int64_t kBoxHeight = 10;
constexpr size_t kShownLines = 6;

}  // namespace

std::shared_ptr<KeyTesterWidget> NewKeyTesterWidget(std::string firstLine) {
  auto w = std::make_shared<KeyTesterWidget>();
  w->lines.push_back(std::move(firstLine));
  return w;
}

std::vector<std::string> KeyTesterWidget::makeLines(const std::string& keyText,
                                                    const tui::KeyEvent& k) const {
  std::string bound = LookupBinding ? LookupBinding(keyText) : std::string();
  std::string rune;
  base::AppendRune(rune, static_cast<int32_t>(k.Rune()));
  // A key without text shows as a quoted NUL. The length is given explicitly because a "\0"
  // literal would make an empty string.
  if (k.text.empty()) rune = std::string(1, '\0');
  return {keyText,
          "",
          bound.empty() ? std::string(i18n::Text("keytester.boundToNone"))
                        : i18n::Format("keytester.boundTo", {{"bound", bound}}),
          i18n::Format("keytester.keyRuneMod", {{"key", std::to_string(k.key)},
                                                {"rune", base::Quote(rune)},
                                                {"modifiers", std::to_string(k.mod)}}),
          "",
          std::string(i18n::Text("keytester.pressNextKeyForChordOrNewCombo"))};
}

widgets::EventResult KeyTesterWidget::HandleEvent(const tui::Event& ev) {
  const auto* k = widgets::AsKey(ev);
  if (!k) return widgets::EventHandled;
  // Escape closes the tester, so it is not shown as a key itself and cannot be the second step of
  // a chord.
  if (k->key == tui::KeyEsc) {
    if (auto cb = OnDismiss) cb();
    return widgets::EventHandled;
  }
  const std::string name = describeKey(*k);
  // Pressing ctrl+k, ctrl+c, tab shows "ctrl+k", then "ctrl+k ctrl+c", then "tab" as a new start.
  if (!chordFirst.empty()) {
    lines = makeLines(chordFirst + " " + name, *k);
    chordFirst.clear();
  } else {
    lines = makeLines(name, *k);
    chordFirst = name;
  }
  return widgets::EventHandled;
}

void KeyTesterWidget::Render(widgets::Surface& s) {
  const auto [w, h] = s.Size();
  const int64_t bw = std::min<int64_t>(w - 4, 50);
  const int64_t x = (w - bw) / 2;
  // At least row 1: a height of 8 gives (8 - 10) / 2 = -1, which becomes 1, and the box runs off
  // the bottom instead of the top.
  const int64_t y = std::max<int64_t>((h - kBoxHeight) / 2, 1);
  if (bw < 4) return;
  const term::BorderSet& b = Borders ? *Borders : term::SingleBorderSet;
  s.ClearRect(x, y, bw, kBoxHeight, kTesterItem);
  s.DrawBorder(x, y, bw, kBoxHeight, b, kTesterBorder);
  s.DrawText(x + 2, y, i18n::Text("keytester.keyboardTester"), x + bw - 2, kTesterBorder);
  for (size_t i = 0; i < lines.size() && i < kShownLines; ++i)
    s.DrawText(x + 2, y + 2 + static_cast<int64_t>(i), lines[i], x + bw - 2,
               i == 0 ? kTesterSelected : kTesterClear);
  const std::string close(i18n::Text("keytester.closeEsc"));
  s.DrawText(x + bw - textwidth::String(close) - 3, y + 8, close, x + bw, kTesterMuted);
}

}  // namespace zuv::ui
