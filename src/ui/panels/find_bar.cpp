/*
 * Draws the bar and turns key, mouse and text events into searches and steps through a hit list.
 * An edit or a toggled option goes through search and the debouncer to doSearch, which asks the
 * host callback for hits and shows the current one; the step keys and arrows only move the index
 * within the list already held. Render stores the layout that mouse presses are tested against, so
 * a press is judged by the last draw. The free functions keep no state and work on the list and
 * index passed to them.
 */
#include "ui/panels/find_bar.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "textwidth/textwidth.h"
#include "ui/panels/panel_input.h"
#include "widgets/labels.h"

namespace zuv::ui {

namespace {

constexpr term::Style kFindMuted = widgets::StyleMuted;
constexpr int64_t kMaxBarWidth = 40;
constexpr int64_t kBarTop = 4;
constexpr int64_t kMinField = 4;

int64_t cells(std::string_view s) { return textwidth::String(s); }

// The old hits are freed before a search makes the new ones: with millions of hits,
// holding both raised the peak memory of every keystroke.
void dropHits(HitList& hits) { hits.clear(); }

}  // namespace

// Without a find callback the old hits stay. An empty query is still passed on, unlike in
// refreshHits, so clearing the field replaces the list with whatever the host returns. With no
// hits, current is left as it was and nothing is shown.
void searchHits(const FindHits& find, const ShowHit& show, const std::string& query,
                const SearchOptions& opts, HitList& hits, int64_t& current) {
  if (!find) return;
  dropHits(hits);
  hits = find(query, opts);
  if (hits.empty()) return;
  if (current >= static_cast<int64_t>(hits.size())) current = 0;
  if (show) show(hits[static_cast<size_t>(current)]);
}

void refreshHits(const FindHits& find, const std::string& query, const SearchOptions& opts,
                 HitList& hits, int64_t& current) {
  if (!find || query.empty()) return;
  dropHits(hits);
  hits = find(query, opts);
  // An empty list makes the inner min -1, which the outer max lifts to 0; index 7 with 3 new hits
  // becomes 2.
  current = std::max<int64_t>(std::min<int64_t>(current, static_cast<int64_t>(hits.size()) - 1), 0);
}

void stepHits(const ShowHit& show, const HitList& hits, int64_t& current, bool forward) {
  const auto n = static_cast<int64_t>(hits.size());
  if (n == 0) return;
  // The widget's index is a public field and may be out of range, hence the clamp. With 3 hits,
  // next from 2 gives 3 % 3 = 0 and previous from 0 gives 2 % 3 = 2; adding n keeps the operand
  // from going negative.
  const int64_t cur = std::clamp<int64_t>(current, 0, n - 1);
  current = forward ? (cur + 1) % n : (cur + n - 1) % n;
  if (show) show(hits[static_cast<size_t>(current)]);
}

std::pair<int64_t, HitRegion> drawFindBarButton(widgets::Surface& s, int64_t x, int64_t y,
                                                std::string_view glyph, int64_t limit) {
  const int64_t start = s.DrawText(x, y, " ", limit, kFindMuted);
  const int64_t end = s.DrawText(start, y, glyph, limit, kFindMuted);
  const auto o = s.Origin();
  return {end, HitRegion{o.X + start, o.Y + y, std::max<int64_t>(end - start, 0)}};
}

findBarLayout renderFindBar(widgets::Surface& s, const std::optional<term::BorderSet>& borders,
                            std::string_view query, int64_t current, int64_t count, bool replaceMode,
                            bool togglePresent) {
  findBarLayout l;
  const int64_t w = s.Size().W;
  // A width of 60 gives W 40 and X 19, a width of 24 gives W 20 and X 3, with one column free on
  // the right. At 4 or less W is 0.
  const int64_t W = std::clamp<int64_t>(w - 4, 0, kMaxBarWidth);
  const int64_t X = w - W - 1;
  const int64_t Y = kBarTop;
  const int64_t H = replaceMode ? 4 : 3;
  l.barRect = {X, Y, W, H};
  s.DrawBorder(X, Y, W, H, borders ? *borders : term::SingleBorderSet, widgets::StyleBorder);
  s.ClearRect(X + 1, Y + 1, std::max<int64_t>(W - 2, 0), H - 2, widgets::StyleInputItem);

  // The toggle's column is kept whether or not the toggle is there.
  const int64_t T = std::min<int64_t>(std::max<int64_t>(W - 3, 0), 3);
  l.inputX = X + 1 + T;
  const auto o = s.Origin();
  if (togglePresent && T > 0) {
    const char32_t r = icons::Rune(replaceMode ? "chevron-down" : "chevron-right");
    const std::string glyph = r ? buffer::EncodeRune(r) : std::string();
    const int64_t end = s.DrawText(X + 1 + T / 2, Y + 1, glyph, l.inputX, kFindMuted);
    // The region starts right after the border, so the blank cell before the glyph can be pressed
    // too.
    l.btnToggle = {o.X + X + 1, o.Y + Y + 1, std::max<int64_t>(end - X - 1, 0)};
  }

  std::string countText;
  if (!query.empty())
    countText = " " + std::to_string(count > 0 ? current + 1 : 0) + "/" + std::to_string(count);
  std::string arrows = count > 0 || replaceMode ? " \u25B2 \u25BC" : "";
  std::string closeText = " \u2715 ";

  // The field keeps at least 4 columns; the count goes first, then the arrows, then
  // the close button.
  const int64_t a = std::max<int64_t>(X + W - 1 - l.inputX, 0);
  // At width 19, W is 15, a is 10 and room is 6: arrows and close need 4 + 3 = 7 cells, so count
  // and arrows go, close stays and the field gets 10 - 3 = 7. Each test measures what would
  // remain, so a later drop implies the earlier ones.
  const int64_t room = a - std::min(a, kMinField);
  const bool dropCount = cells(countText + arrows + closeText) > room;
  const bool dropArrows = cells(arrows + closeText) > room;
  const bool dropClose = cells(closeText) > room;
  if (dropCount) countText.clear();
  if (dropArrows) arrows.clear();
  if (dropClose) closeText.clear();
  l.inputW = a - cells(countText + arrows + closeText);

  const int64_t row = Y + 1;
  const int64_t limit = X + W - 1;
  // The field and the kept texts add up to a, so they fill the row exactly up to the right border.
  // The arrows and closeText strings only reserve width; drawFindBarButton draws each glyph itself
  // to learn its region.
  int64_t x = s.DrawText(l.inputX + l.inputW, row, countText, limit, kFindMuted);
  if (!arrows.empty()) {
    std::tie(x, l.btnPrev) = drawFindBarButton(s, x, row, "\u25B2", limit);
    std::tie(x, l.btnNext) = drawFindBarButton(s, x, row, "\u25BC", limit);
  }
  if (!closeText.empty()) std::tie(x, l.btnClose) = drawFindBarButton(s, x, row, "\u2715", limit);
  return l;
}

void renderFindBarInput(widgets::Surface& s, widgets::InputWidget& in, int64_t x, int64_t y, int64_t width) {
  if (width < in.ActionsWidth() + kMinField) {
    // The actions are taken out for this draw alone and must be put back, as syncMarks and later
    // draws use them. A moved-from vector has unspecified content, hence the clear.
    auto actions = std::move(in.Actions);
    in.Actions.clear();
    renderPanelInput(s, in, x, y, width);
    in.Actions = std::move(actions);
    return;
  }
  renderPanelInput(s, in, x, y, width);
}

FindBarWidget::FindBarWidget() {
  Input = newPanelInput();
  Input->Config.Prefix.clear();
  Input->Config.Placeholder = std::string(i18n::Text("search.search"));
  Input->Config.OnChange = [this](const std::string&) { search(); };
  // syncMarks finds these by position, case first and regex second. The callbacks hold a bare
  // this, so Input must not run them after the bar is gone.
  Input->Actions = {{"Aa", false, [this] { toggleOption(false); }},
                    {".*", false, [this] { toggleOption(true); }}};
}

std::shared_ptr<FindBarWidget> NewFindBarWidget() { return std::make_shared<FindBarWidget>(); }

void FindBarWidget::SetFocused(bool f) {
  focused_ = f;
  if (Input->IsFocused() != f) Input->SetFocused(f);
}

widgets::CursorPos FindBarWidget::CursorPosition() {
  if (!focused_) return {};
  return Input->CursorPosition();
}

void FindBarWidget::search() {
  // Reset before the search runs, so a query without hits also leaves the index at 0.
  Current = 0;
  Debounce.Schedule([this] { doSearch(); });
}

// The callbacks are copied first: one may replace them while it runs.
void FindBarWidget::doSearch() {
  searchHits(FindHits(OnSearch), ShowHit(OnNavigate), Query(), Options, Matches, Current);
}

void FindBarWidget::Refresh() { refreshHits(FindHits(OnSearch), Query(), Options, Matches, Current); }

void FindBarWidget::step(bool forward) { stepHits(ShowHit(OnNavigate), Matches, Current, forward); }

void FindBarWidget::syncMarks() {
  if (Input->Actions.size() < 2) return;
  Input->Actions[0].Active = Options.CaseSensitive;
  Input->Actions[1].Active = Options.UseRegex;
}

void FindBarWidget::toggleOption(bool regex) {
  bool& flag = regex ? Options.UseRegex : Options.CaseSensitive;
  flag = !flag;
  syncMarks();
  search();
}

void FindBarWidget::Render(widgets::Surface& s) {
  syncMarks();
  layout = renderFindBar(s, Borders, Query(), Current, static_cast<int64_t>(Matches.size()), false,
                         static_cast<bool>(OnToggleReplace));
  renderFindBarInput(s, *Input, layout.inputX, layout.barRect.Y + 1, layout.inputW);
}

widgets::EventResult FindBarWidget::HandleEvent(const tui::Event& ev) {
  // A drag that the input takes here never reaches handleMouse, so it cannot unfocus the bar by
  // leaving the frame.
  if (auto r = handleInputDrag(ev, {Input.get()}); r != widgets::EventNotHandled) return r;
  if (const auto* m = widgets::AsMouse(ev)) return handleMouse(ev, *m);
  if (const auto* k = widgets::AsKey(ev)) return handleKey(*k);
  return widgets::EventNotHandled;
}

widgets::EventResult FindBarWidget::handleMouse(const tui::Event& ev, const tui::MouseEvent& m) {
  if (!(m.buttons & tui::ButtonPrimary)) return widgets::EventNotHandled;
  const int64_t x = m.x - rect.X;
  const int64_t y = m.y - rect.Y;
  const auto& b = layout.barRect;
  // barRect is in drawing-area cells, so it is compared with the shifted x and y, while the
  // buttons below are tested with the raw screen position. A press outside is reported as not
  // handled, which leaves it to others.
  if (x < b.X || x >= b.X + b.W || y < b.Y || y >= b.Y + b.H) {
    SetFocused(false);
    return widgets::EventNotHandled;
  }
  SetFocused(true);
  if (layout.btnToggle.Contains(m.x, m.y) && OnToggleReplace) {
    // The copy keeps the running function alive if the callback replaces OnToggleReplace.
    auto cb = OnToggleReplace;
    cb();
    return widgets::EventHandled;
  }
  if (y == b.Y + 1 && x >= layout.inputX && x < layout.inputX + layout.inputW) return Input->HandleEvent(ev);
  if (layout.btnPrev.Contains(m.x, m.y)) {
    step(false);
  } else if (layout.btnNext.Contains(m.x, m.y)) {
    step(true);
  } else if (layout.btnClose.Contains(m.x, m.y)) {
    if (auto cb = OnDismiss) cb();
  }
  return widgets::EventHandled;
}

widgets::EventResult FindBarWidget::handleKey(const tui::KeyEvent& k) {
  // Tested before the focus, so Escape dismisses an unfocused bar as well.
  if (k.key == tui::KeyEsc) {
    if (auto cb = OnDismiss) cb();
    return widgets::EventHandled;
  }
  if (!focused_) return widgets::EventNotHandled;
  if (k.key == tui::KeyUp) {
    step(false);
    return widgets::EventHandled;
  }
  if (k.key == tui::KeyEnter || k.key == tui::KeyDown) {
    // Shift reverses Down as well as Enter.
    step(!(k.mod & tui::ModShift));
    return widgets::EventHandled;
  }
  if ((k.mod & tui::ModAlt) && k.key == tui::KeyRune && !k.text.empty()) {
    if (k.text[0] == 'c' || k.text[0] == 'r') {
      toggleOption(k.text[0] == 'r');
      return widgets::EventHandled;
    }
  }
  return Input->HandleEvent(tui::Event(k));
}

}  // namespace zuv::ui
