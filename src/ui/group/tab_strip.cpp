/*
 * Draws a row of tabs and turns mouse events on it into callbacks. Render lays the tabs out from
 * left to right and stores their columns in spans_, which HandleEvent and PointerShapeAt search,
 * so hits follow the last drawing. spans_ is filled in the order of tabs_, and its index is the
 * one the callbacks receive. Label sets the width of a tab, and its ending fixes where the close
 * cell lies.
 */
#include "ui/group/tab_strip.h"

#include <algorithm>
#include <variant>

#include "base/text.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "textwidth/textwidth.h"

namespace zuv::ui {
namespace {

constexpr term::Style kActiveTab = 3;
constexpr term::Style kInactiveTab = 4;
constexpr term::Style kBorder = 11;
constexpr term::Style kActiveBorder = 12;

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first code point of a glyph text.
std::string firstRune(std::string_view glyph) {
  if (glyph.empty()) return {};
  const auto c = static_cast<unsigned char>(glyph[0]);
  // The lead byte gives the UTF-8 length: 110xxxxx means two bytes, 1110xxxx three, a higher one
  // four. The min below keeps a glyph that ends early within its bounds.
  const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
  return std::string(glyph.substr(0, std::min(n, glyph.size())));
}

std::string runeText(char32_t r) {
  std::string out;
  base::AppendRune(out, static_cast<int32_t>(r));
  return out;
}

}  // namespace

std::string BasicTabStrip::Label(const StripTab& t) {
  std::string name = baseName(t.Name);
  std::string suffix;
  // The suffix comes off before the name is cut and goes back on afterwards, so a long name loses
  // its own tail and still shows the suffix.
  if (!t.ViewSuffix.empty() && name.size() >= t.ViewSuffix.size() &&
      name.compare(name.size() - t.ViewSuffix.size(), t.ViewSuffix.size(), t.ViewSuffix) == 0) {
    name.resize(name.size() - t.ViewSuffix.size());
    suffix = t.ViewSuffix;
  }
  std::string out = " ";
  if (t.Dirty) out += firstRune(icons::Get("dirty")) + " ";
  if (!t.Icon.empty()) out += t.Icon + " ";
  out += textwidth::TruncateGraphemes(name, 32, "…") + suffix;
  if (t.ReadOnly) out += i18n::Text("tabbar.readonly");
  // Render relies on this ending, the glyph and then exactly one space, to find the close cell.
  if (t.Active && t.Closable) out += " " + (t.Pinned ? icons::Get("pinned") : firstRune(icons::Get("close")));
  out += " ";
  return out;
}

void BasicTabStrip::Render(widgets::Surface& s) {
  // Cleared before the size check, so a strip too small to draw leaves no columns to hit.
  spans_.clear();
  const auto size = s.Size();
  if (size.W <= 0 || size.H < 3) return;
  // A set without a horizontal character is replaced as a whole by the single-line one.
  const auto& b = borders_.Horizontal ? borders_ : term::SingleBorderSet;
  s.ClearRect(0, 0, size.W, 3, 0);
  for (int64_t x = 0; x < size.W; x++) s.DrawText(x, 2, runeText(b.Horizontal), 0, kBorder);
  int64_t x = 0;
  for (const auto& t : tabs_) {
    const std::string label = Label(t);
    // The active tab is two cells wider for its frame. If an inactive label of 8 cells spans 0 to
    // 8, an active one of 10 spans 8 to 20, with frame cells at 8 and 19 and the label in 9 to 18.
    const int64_t w = textwidth::GraphemeWidth(label) + (t.Active ? 2 : 0);
    span sp{x, x + w, -1};
    if (t.Active) {
      // Counted back from the end: a frame cell, the label's last space, then the glyph. An end of
      // 20 gives column 17.
      if (t.Closable) sp.close = sp.end - 3;
      s.DrawText(x, 0, runeText(b.TopLeft), 0, kActiveBorder);
      for (int64_t i = x + 1; i < sp.end - 1; i++) s.DrawText(i, 0, runeText(b.Horizontal), 0, kActiveBorder);
      s.DrawText(sp.end - 1, 0, runeText(b.TopRight), 0, kActiveBorder);
      s.DrawText(x, 1, runeText(b.Vertical), 0, kActiveBorder);
      s.DrawText(x + 1, 1, label, 0, kActiveTab);
      s.DrawText(sp.end - 1, 1, runeText(b.Vertical), 0, kActiveBorder);
      // Opens the base line drawn earlier. The right corner stands on the left and the other way
      // round, because the line comes in from each side and turns up into the frame.
      s.DrawText(x, 2, runeText(b.BottomRight), 0, kActiveBorder);
      for (int64_t i = x + 1; i < sp.end - 1; i++) s.DrawText(i, 2, " ", 0, 0);
      s.DrawText(sp.end - 1, 2, runeText(b.BottomLeft), 0, kActiveBorder);
    } else {
      s.DrawText(x, 1, label, 0, kInactiveTab);
    }
    spans_.push_back(sp);
    x = sp.end;
  }
}

widgets::EventResult BasicTabStrip::HandleEvent(const tui::Event& ev) {
  const auto* m = std::get_if<tui::MouseEvent>(&ev);
  if (!m) return widgets::EventNotHandled;
  // The wheel is tested before the position, so it steps through tabs whatever the coordinates
  // are.
  if (m->buttons & tui::WheelUp) {
    if (OnPrevTab) OnPrevTab();
    return widgets::EventHandled;
  }
  if (m->buttons & tui::WheelDown) {
    if (OnNextTab) OnNextTab();
    return widgets::EventHandled;
  }
  const int64_t col = m->x - rect.X;
  const int64_t row = m->y - rect.Y;
  if (row < 0 || row >= 3 || col < 0 || col >= rect.W) return widgets::EventNotHandled;
  if (!(m->buttons & (tui::ButtonPrimary | tui::ButtonMiddle))) return widgets::EventHandled;
  // SetTabs can change the number of records before the next drawing, so both lengths bound the
  // index.
  for (size_t i = 0; i < spans_.size() && i < tabs_.size(); i++) {
    const auto& sp = spans_[i];
    if (col < sp.start || col >= sp.end) continue;
    const int idx = static_cast<int>(i);
    if (m->buttons & tui::ButtonMiddle) {
      if (!tabs_[i].Pinned && OnTabClose) OnTabClose(idx);
    } else if (col == sp.close && row == 1) {
      // Inactive tabs keep close at -1, which no column equals, so a primary click on them
      // selects.
      if (tabs_[i].Pinned) {
        if (OnTabUnpin) OnTabUnpin(idx);
      } else if (OnTabClose) {
        OnTabClose(idx);
      }
    } else if (OnTabClick) {
      OnTabClick(idx);
    }
    return widgets::EventHandled;
  }
  return widgets::EventHandled;
}

// All three rows of a drawn tab count, even those where an inactive tab draws nothing of its own.
std::string BasicTabStrip::PointerShapeAt(int64_t x, int64_t y) {
  const int64_t col = x - rect.X;
  const int64_t row = y - rect.Y;
  if (row < 0 || row >= 3 || col < 0 || col >= rect.W) return "";
  for (const auto& sp : spans_)
    if (col >= sp.start && col < sp.end) return "pointer";
  return "";
}

}  // namespace zuv::ui
