// The welcome page's drawing and input: a banner, the rows in a centred column, section
// headings, a note and a navigation hint, shrinking step by step on small screens.
#include <algorithm>

#include "app/shell/welcome.h"
#include "base/text.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "textwidth/textwidth.h"
#include "tui/event.h"
#include "tui/key.h"
#include "ui/panels/selectdialog_widget.h"

namespace zuv::app {

namespace {

constexpr term::Style kStyleDefault = 0;
constexpr term::Style kStyleSelected = 7;
constexpr term::Style kStyleBanner = 12;
constexpr term::Style kStyleMuted = 58;

int64_t width(std::string_view s) { return textwidth::String(s); }

// Text wider than w starts at column 0 instead of a negative one.
void drawCentred(widgets::Surface& s, int64_t y, const std::string& text, int64_t w, term::Style st) {
  s.DrawText(std::max<int64_t>((w - width(text)) / 2, 0), y, text, w, st);
}

// Cuts by the decoded length, so a multi-byte character stays whole. An icon with no text gives an
// empty string.
std::string firstRune(std::string_view name) {
  std::string g = icons::Get(name);
  if (g.empty()) return g;
  int len = 1;
  base::DecodeRune(g, 0, &len);
  return g.substr(0, static_cast<size_t>(len));
}

}  // namespace

// Takes the first combination that fits, trying every banner with spacing before any without. For
// six plain rows and the test's two banners, 14 rows of height give the title with spacing, while
// 12 give the two-line banner without it.
welcomeLayoutResult layoutWelcome(int64_t w, int64_t h, int64_t n, int64_t t, int64_t s,
                                  const std::vector<std::vector<std::string>>& banners) {
  for (int gap : {1, 0}) {
    for (size_t b = 0; b < banners.size(); b++) {
      const auto& lines = banners[b];
      // Only the first line is measured, so a banner's lines must all be equally wide. The empty
      // check has to come first, as front() needs a line.
      if (lines.empty() || width(lines.front()) > w) continue;
      auto count = static_cast<int64_t>(lines.size());
      // Must agree with what Render draws: gap + 1 rows below the banner, a gap before each row
      // that is neither tight nor first, and two rows for each heading. A banner of several lines
      // adds a blank row and the tagline.
      int64_t total = gap + count + n + (n - t - 1) * gap + 2 * s + 1;
      if (count > 1) total += 2;
      if (total > h) continue;
      welcomeLayoutResult r;
      r.bannerLines = static_cast<int>(count);
      r.banner = static_cast<int>(b);
      r.multiLine = count > 1;
      r.gap = gap;
      r.hint = total + 2 <= h;
      if (r.hint) total += 2;
      r.total = total;
      r.top = (h - total) / 2;
      return r;
    }
  }
  // No banner fits: banner stays -1, which tells Render to leave out headings and note and to
  // scroll the bare rows.
  welcomeLayoutResult r;
  r.top = std::max<int64_t>((h - n) / 2, 0);
  r.total = std::min(n, h);
  return r;
}

std::string welcomeNavigationHint(bool anyCopy) {
  std::string nav = firstRune("arrow-up") + firstRune("arrow-down");
  // The key names are passed in as arguments, so a translation keeps the keys that HandleEvent
  // answers to.
  if (anyCopy)
    return i18n::Format("welcome.selectEnterOpenCCopyPath",
                        {{"navigation", nav}, {"openKey", "enter"}, {"copyKey", "c"}});
  return i18n::Format("welcome.selectEnterOpen", {{"navigation", nav}, {"openKey", "enter"}});
}

// Row i may be any row of its section, since after scrolling the first visible one carries no name
// itself. The walk back finds the named row and the walk forward the section's end.
std::string welcomeView::sectionHeading(int64_t i, int64_t lo, int64_t hi) const {
  auto n = static_cast<int64_t>(items.size());
  if (i < 0 || i >= n) return "";
  int64_t start = i;
  while (start > 0 && items[static_cast<size_t>(start)].section.empty()) start--;
  int64_t end = start + 1;
  while (end < n && items[static_cast<size_t>(end)].section.empty()) end++;
  const std::string& text = items[static_cast<size_t>(start)].section;
  if (lo <= start && hi >= end) return text;
  // Positions count from 1 and hi is exclusive. A section starting at row 6 with rows 9 to 20
  // visible gives 9 - 6 + 1 = 4 and 21 - 6 = 15.
  int64_t first = std::max(start, lo) - start + 1;
  int64_t last = std::min(end, hi) - start;
  return i18n::Format("welcome.sectionRange", {{"section", text},
                                               {"first", std::to_string(first)},
                                               {"last", std::to_string(last)},
                                               {"total", std::to_string(end - start)}});
}

void welcomeView::renderRow(widgets::Surface& s, int64_t y, bool isSelected, const welcomeItem& it) {
  term::Style labelStyle = isSelected ? kStyleSelected : kStyleDefault;
  term::Style detailStyle = isSelected ? kStyleSelected : kStyleMuted;
  if (isSelected) s.ClearRect(rowX, y, rowW, 1, kStyleSelected);
  int64_t right = rowX + rowW - 2;
  // The marker's column has to match copyX in Render, which HandleEvent uses to tell copying from
  // opening.
  if (it.copy) {
    s.DrawText(rowX + rowW - 3, y, "\u29C9", rowX + rowW - 2, detailStyle);
    right -= 2;
  }
  s.DrawText(rowX + 2, y, it.label, right, labelStyle);
  // The 4 is the label's two-column indent plus at least two columns between label and detail.
  int64_t room = right - rowX - width(it.label) - 4;
  if (room > 1 && !it.detail.empty()) {
    std::string d = ui::TruncateLeft(it.detail, room);
    s.DrawText(right - width(d), y, d, right, detailStyle);
  }
}

void welcomeView::Render(widgets::Surface& s) {
  auto [w, h] = s.Size();
  s.ClearRect(0, 0, w, h, kStyleDefault);
  auto n = static_cast<int64_t>(items.size());
  // Rows not drawn keep -1, so the pointer cannot hit them. This comes before the early return so
  // that no old positions survive it.
  rowY.assign(items.size(), -1);
  if (w <= 0 || h <= 0) return;
  auto origin = s.Origin();
  originX_ = origin.X;

  // The note counts as a heading because it takes two rows as well. Without any section, first
  // stays n and no row can be hidden.
  int64_t tight = 0, headings = note.empty() ? 0 : 1, first = n;
  bool anyCopy = false;
  for (int64_t i = 0; i < n; i++) {
    const auto& it = items[static_cast<size_t>(i)];
    if (it.tight) tight++;
    if (!it.section.empty()) {
      headings++;
      first = std::min(first, i);
    }
    if (it.copy) anyCopy = true;
  }
  std::string hintText = welcomeNavigationHint(anyCopy);

  // Folder rows give way before the banner, the spacing or the hint do.
  int64_t after = n - first, hidden = 0;
  auto lay = layoutWelcome(w, h, n, tight, headings, banners);
  if (after > 3) {
    int64_t most = after - 3;
    // The layout with just three folder rows is the best that hiding can reach. Rows are then
    // hidden one at a time until its banner, spacing and hint are matched, so no more go than
    // needed; at hidden == most both layouts are the same, which ends the loop.
    auto reduced = layoutWelcome(w, h, n - most, tight - most, headings, banners);
    while (hidden < most && !lay.sameShape(reduced)) {
      hidden++;
      lay = layoutWelcome(w, h, n - hidden, tight - hidden, headings, banners);
    }
  }
  int64_t visible = after - hidden;
  // Scrolls only as far as the selection requires. While a start action is selected the folder
  // window stays where it was.
  if (hidden > 0 && selected >= first) {
    int64_t rel = selected - first;
    if (rel < secOff) secOff = rel;
    if (rel > secOff + visible - 1) secOff = rel - visible + 1;
  }
  secOff = hidden > 0 ? std::clamp<int64_t>(secOff, 0, hidden) : 0;

  int64_t widest = 0;
  for (const auto& it : items)
    widest = std::max(widest, width(it.label) + width(it.detail) + 6 + (it.copy ? 2 : 0));
  // The widest row leaves six columns between label and detail, unless the 64-column cap or the
  // surface makes the column narrower.
  rowW = std::min<int64_t>({64, w, 4 + widest});
  rowX = std::max<int64_t>((w - rowW) / 2, 0);
  // copyX and rowY are stored with the origin added, but rowX is not; HandleEvent adds originX_ to
  // rowX itself.
  copyX = origin.X + rowX + rowW - 3;

  bool banner = lay.banner >= 0;
  int64_t y = lay.top;
  if (banner) {
    const auto& lines = banners[static_cast<size_t>(lay.banner)];
    int64_t bx = (w - width(lines.front())) / 2;
    for (const auto& line : lines) s.DrawText(bx, y++, line, w, kStyleBanner);
    if (lay.multiLine) {
      drawCentred(s, y + 1, tagline, w, kStyleMuted);
      y += 2;
    }
    y += lay.gap + 1;
  }

  int64_t lo = 0, hi = n;
  // Without a banner the whole list scrolls, keeping the selection on the last screen row once it
  // passes the height.
  if (!banner && h < n) {
    lo = std::clamp<int64_t>(selected - h + 1, 0, n - h);
    hi = lo + h;
  }
  int64_t firstVisible = first + secOff, endVisible = first + secOff + visible;
  bool drewOne = false;
  for (int64_t i = 0; i < n; i++) {
    const auto& it = items[static_cast<size_t>(i)];
    if (i < lo || i >= hi) continue;
    if (i >= first && (i < firstVisible || i >= endVisible)) continue;
    // The top visible folder row gets spacing and a heading even when it is tight and unnamed, as
    // happens once its section has scrolled.
    bool firstFolder = i == firstVisible && i >= first;
    if (drewOne && (!it.tight || firstFolder)) y += lay.gap;
    if (banner && (!it.section.empty() || firstFolder)) {
      s.DrawText(rowX + 2, y + 1, sectionHeading(i, firstVisible, endVisible), rowX + rowW - 2, kStyleMuted);
      y += 2;
    }
    rowY[static_cast<size_t>(i)] = origin.Y + y;
    renderRow(s, y, i == selected, it);
    y++;
    drewOne = true;
  }
  if (!note.empty() && banner) drawCentred(s, y + lay.gap, note, w, kStyleMuted);
  if (lay.hint) drawCentred(s, lay.top + lay.total - 1, hintText, w, kStyleMuted);
}

void welcomeView::runItem(const std::function<void()>& f) {
  // The action may close the page and this view with it.
  if (!f) return;
  // f refers to a function stored in items, so a local copy keeps it alive while it runs.
  auto keep = f;
  keep();
}

widgets::EventResult welcomeView::HandleEvent(const tui::Event& ev) {
  auto n = static_cast<int64_t>(items.size());
  if (const auto* m = std::get_if<tui::MouseEvent>(&ev)) {
    if (m->buttons & tui::WheelUp) {
      selected = std::max<int64_t>(selected - 1, 0);
      return widgets::EventHandled;
    }
    if (m->buttons & tui::WheelDown) {
      selected = std::min<int64_t>(selected + 1, std::max<int64_t>(n - 1, 0));
      return widgets::EventHandled;
    }
    bool down = (m->buttons & tui::ButtonPrimary) != 0;
    bool click = down && !wasPressed;
    // Updated before the bounds check, so a press that starts outside the column and is dragged in
    // does not count as a click.
    wasPressed = down;
    if (m->x < originX_ + rowX || m->x > originX_ + rowX + rowW - 1) return widgets::EventNotHandled;
    int64_t hit = -1;
    // Both sizes are checked because items may have changed since rowY was filled.
    for (int64_t i = 0; i < static_cast<int64_t>(rowY.size()) && i < n; i++) {
      if (rowY[static_cast<size_t>(i)] >= 0 && rowY[static_cast<size_t>(i)] == m->y) {
        hit = i;
        break;
      }
    }
    if (hit < 0) return widgets::EventNotHandled;
    selected = hit;
    if (click) {
      const auto& it = items[static_cast<size_t>(hit)];
      // The copy area starts one column left of the marker and runs to the row's right edge.
      runItem(it.copy && m->x >= copyX - 1 ? it.copy : it.run);
    }
    return widgets::EventHandled;
  }
  const auto* k = std::get_if<tui::KeyEvent>(&ev);
  if (!k || n == 0) return widgets::EventNotHandled;
  // The rows may have been replaced by a shorter list since the selection was made, and the cases
  // below index with it.
  selected = std::clamp<int64_t>(selected, 0, n - 1);
  switch (k->key) {
    case tui::KeyEnter:
      runItem(items[static_cast<size_t>(selected)].run);
      return widgets::EventHandled;
    case tui::KeyUp:
      selected = selected == 0 ? n - 1 : selected - 1;
      return widgets::EventHandled;
    case tui::KeyDown:
      selected = selected == n - 1 ? 0 : selected + 1;
      return widgets::EventHandled;
    case tui::KeyHome:
      selected = 0;
      return widgets::EventHandled;
    case tui::KeyEnd:
      selected = n - 1;
      return widgets::EventHandled;
    case tui::KeyRune:
      if (k->text == "c" && k->mod == tui::ModNone && items[static_cast<size_t>(selected)].copy) {
        runItem(items[static_cast<size_t>(selected)].copy);
        return widgets::EventHandled;
      }
      return widgets::EventNotHandled;
    default:
      return widgets::EventNotHandled;
  }
}

}  // namespace zuv::app
