/*
 * Filters and orders completion proposals, then shows them in a bordered popup with a scrolling
 * list. FilterCompletions works on plain lists apart from the widget. In the widget, Selected and
 * scrollTop are indexes into Items: keys move the selection and pull the view along, while the
 * wheel moves the view alone. Render must run before mouse events can be placed, because it stores
 * the popup's screen rectangle and the scrollbar geometry that HandleEvent tests against.
 */
#include "ui/panels/autocomplete.h"

#include <algorithm>

#include "icons/icons.h"
#include "config/text.h"
#include "textwidth/textwidth.h"
#include "widgets/surface.h"

namespace zuv::ui {

namespace {
constexpr term::Style kItem = 6;
constexpr term::Style kSelected = 7;
constexpr term::Style kBorder = 11;
constexpr term::Style kDetail = 24;

struct KindInfo {
  std::string_view icon;
  term::Style style;
};

// Functions and methods share an icon and differ only in style. The default branch serves Variable
// and values outside the enum.
KindInfo kindInfo(CompletionKind k) {
  switch (k) {
    case CompletionKind::Function:
      return {"function", 29};
    case CompletionKind::Method:
      return {"function", 31};
    case CompletionKind::Constant:
      return {"constant", 27};
    case CompletionKind::Class:
      return {"class", 30};
    case CompletionKind::Field:
      return {"field", 34};
    case CompletionKind::Keyword:
      return {"keyword", 26};
    case CompletionKind::Snippet:
      return {"snippet", 25};
    case CompletionKind::Module:
      return {"module", 24};
    default:
      return {"variable", 32};
  }
}

std::string lower(std::string_view s) { return config::ToLower(s); }

// Returns a reference into the item, so the item must outlive its use.
const std::string& matchText(const CompletionItem& it) { return it.FilterText.empty() ? it.Label : it.FilterText; }

const tui::MouseEvent* asMouse(const tui::Event& ev) { return std::get_if<tui::MouseEvent>(&ev); }
}  // namespace

char32_t CompletionKindSymbol(CompletionKind k, std::string_view iconMode) {
  if (iconMode != icons::kNerdFont) return U'\u25A0';
  // A zero from the icon lookup means there is no character to draw, and the square takes its
  // place.
  char32_t r = icons::Rune(kindInfo(k).icon, iconMode);
  return r ? r : U'\u25A0';
}

term::Style CompletionKindStyle(CompletionKind k) { return kindInfo(k).style; }

namespace {
// An item with what the order needs worked out once, not per comparison.
struct Ranked {
  // Borrowed: the list being ranked must stay alive and unmoved until the chosen items are copied
  // out.
  const CompletionItem* item;
  std::string lowerLabel;
  bool exact;  // the match text starts with the prefix as typed
};

Ranked rank(const CompletionItem& it, std::string_view prefix) {
  return {&it, lower(it.Label), !prefix.empty() && std::string_view(matchText(it)).starts_with(prefix)};
}

bool rankedLess(const Ranked& a, const Ranked& b) {
  const CompletionItem& x = *a.item;
  const CompletionItem& y = *b.item;
  if (x.SortText.empty() && y.SortText.empty()) {
    if (a.lowerLabel != b.lowerLabel) return a.lowerLabel < b.lowerLabel;
  } else {
    const std::string& kx = x.SortText.empty() ? x.Label : x.SortText;
    const std::string& ky = y.SortText.empty() ? y.Label : y.SortText;
    if (kx != ky) return kx < ky;
  }
  // Reached only when the keys tie. Without sort texts, "Foo" and "foo" tie on the lower-cased
  // label, and the typed prefix "Fo" puts "Foo" first.
  if (a.exact != b.exact) return a.exact;
  if (x.Label.size() != y.Label.size()) return x.Label.size() < y.Label.size();
  if (a.lowerLabel != b.lowerLabel) return a.lowerLabel < b.lowerLabel;
  return x.Label < y.Label;
}
}  // namespace

bool completionLess(const CompletionItem& a, const CompletionItem& b, std::string_view prefix) {
  return rankedLess(rank(a, prefix), rank(b, prefix));
}

std::vector<CompletionItem> FilterCompletions(const std::vector<CompletionItem>& items, std::string_view prefix) {
  const std::string p = lower(prefix);
  std::vector<Ranked> kept;
  for (const auto& it : items) {
    // Matching uses the lower-cased prefix, but rank gets it as typed, since its exact flag
    // depends on case. An empty prefix keeps every item.
    if (p.empty() || std::string_view(lower(matchText(it))).starts_with(p)) kept.push_back(rank(it, prefix));
  }
  std::stable_sort(kept.begin(), kept.end(), rankedLess);
  std::vector<CompletionItem> out;
  out.reserve(kept.size());
  for (const auto& r : kept) out.push_back(*r.item);
  return out;
}

std::shared_ptr<AutocompleteWidget> NewAutocompleteWidget(std::vector<CompletionItem> items, std::string icons) {
  auto w = std::make_shared<AutocompleteWidget>();
  w->Items = std::move(items);
  w->MaxVisible = 10;
  w->Icons = std::move(icons);
  return w;
}

int64_t AutocompleteWidget::visibleRows() const {
  // A negative MaxVisible counts as zero, and Render then draws nothing.
  return std::min<int64_t>(static_cast<int64_t>(Items.size()), std::max<int64_t>(MaxVisible, 0));
}

// Moves the view by the least amount that shows the selection: with 10 rows, view top 0 and item
// 12 selected, the top becomes 3.
void AutocompleteWidget::scrollToSelection() {
  const int64_t v = visibleRows();
  if (v <= 0) return;
  if (scrollTop > Selected) scrollTop = Selected;
  if (Selected >= scrollTop + v) scrollTop = Selected - v + 1;
}

void AutocompleteWidget::SetItems(std::vector<CompletionItem> items) {
  Items = std::move(items);
  // The index is kept, not the item, so the selection may now stand on a different proposal.
  if (Selected >= static_cast<int64_t>(Items.size()) || Selected < 0) Selected = 0;
  scrollTop = 0;
  scrollToSelection();
}

void AutocompleteWidget::moveSelection(int64_t delta) {
  const auto count = static_cast<int64_t>(Items.size());
  // Returning here also keeps the clamp below from getting an upper bound of -1. The selection
  // stops at either end and does not wrap round.
  if (count == 0) return;
  Selected = std::clamp<int64_t>(Selected + delta, 0, count - 1);
  scrollToSelection();
}

void AutocompleteWidget::Render(widgets::Surface& s) {
  if (Items.empty()) return;
  auto [w, h] = s.Size();
  const auto count = static_cast<int64_t>(Items.size());
  const int64_t v = visibleRows();
  if (v <= 0) return;
  const int64_t H = v + 2;
  int64_t C = 0;
  for (const auto& it : Items) {
    // Five cells surround the label: border, blank, symbol, blank and the right border. A detail
    // adds its width and a two-cell gap, so a label of 10 and a detail of 6 ask for 23.
    int64_t n = textwidth::String(it.Label) + 5;
    if (!it.Detail.empty()) n += textwidth::String(it.Detail) + 2;
    C = std::max(C, n);
  }
  C = std::clamp<int64_t>(C, 12, 60);
  const bool bar = count > v;
  // The scrollbar gets a column of its own, so the text keeps its width.
  const int64_t W = bar ? C + 1 : C;
  int64_t X = AnchorX;
  if (X + W > w) X = w - W;
  X = std::max<int64_t>(X, 0);
  int64_t Y = AnchorY + 1;
  // Flips above the anchor only if the popup fits there: on 24 rows with the anchor at 20 and a
  // height of 12, it covers rows 8 to 19. If neither side has room it stays below.
  if (h - AnchorY - 1 < H && AnchorY >= H) Y = AnchorY - H;
  s.DrawBorder(X, Y, W, H, Borders ? *Borders : term::SingleBorderSet, kBorder);
  const int64_t T = C - 2;
  // Items and scrollTop are public and may have changed since the last scroll, so the top is
  // bounded again before it is used as an index.
  scrollTop = std::clamp<int64_t>(scrollTop, 0, count - v);
  for (int64_t i = 0; i < v && scrollTop + i < count; ++i) {
    const int64_t n = scrollTop + i;
    const auto& it = Items[static_cast<size_t>(n)];
    const int64_t y = Y + 1 + i;
    const bool sel = n == Selected;
    const term::Style row = sel ? kSelected : kItem;
    s.ClearRect(X + 1, y, W - 2, 1, row);
    term::Cell sym = widgets::StyledCell(CompletionKindSymbol(it.Kind, Icons), CompletionKindStyle(it.Kind));
    if (sel) sym.BgStyle = kSelected;
    s.SetCell(X + 2, y, sym);
    s.DrawText(X + 4, y, it.Label, X + T + 1, row);
    if (it.Detail.empty()) continue;
    // Right-aligns the detail, but lets it start no nearer than one blank after the label; the
    // loop then cuts what does not fit.
    int64_t x = std::max<int64_t>(X + T - textwidth::String(it.Detail) + 1, X + textwidth::String(it.Label) + 5);
    for (char32_t ch : widgets::DecodeRunes(it.Detail)) {
      const int64_t cw = textwidth::Rune(ch);
      // Tests the whole width first, so a wide character is dropped rather than drawn over the
      // border or scrollbar.
      if (x + cw > X + T + 1) break;
      term::Cell c = widgets::StyledCell(ch, kDetail);
      if (sel) c.BgStyle = kSelected;
      s.SetCell(x, y, c);
      x += cw;
    }
  }
  const widgets::Point o = s.Origin();
  if (bar) {
    scrollbar.Height = v;
    scrollbar.TotalItems = count;
    scrollbar.TopItem = scrollTop;
    scrollbar.X = o.X + X + W - 2;
    scrollbar.Y = o.Y + Y + 1;
    scrollbar.Render(s, X + W - 2, Y + 1);
  } else {
    scrollbar.Height = 0;
  }
  // Stored in screen cells, origin included, because HandleEvent compares it with mouse positions
  // directly.
  rect = {o.X + X, o.Y + Y, W, H};
}

// Used for hovering, so unlike moveSelection it does not scroll; rows stay still under the
// pointer.
void AutocompleteWidget::select(int64_t n) {
  if (n < 0 || n >= static_cast<int64_t>(Items.size())) return;
  Selected = n;
}

widgets::EventResult AutocompleteWidget::HandleEvent(const tui::Event& ev) {
  const auto count = static_cast<int64_t>(Items.size());
  if (const auto* m = asMouse(ev)) {
    // Only a mouse event clears the flag; keys work from the start.
    if (firstEvent) {
      firstEvent = false;
      return widgets::EventHandled;
    }
    if (m->buttons & tui::WheelUp) {
      // The selection may leave the view here; the next arrow key brings it back through
      // scrollToSelection.
      scrollTop = std::max<int64_t>(scrollTop - 1, 0);
      return widgets::EventHandled;
    }
    if (m->buttons & tui::WheelDown) {
      if (scrollTop < count - visibleRows()) scrollTop++;
      return widgets::EventHandled;
    }
    // The bar must be asked before the rows, since a press on it lies inside rect and would
    // otherwise accept the item on that row.
    if (scrollbar.Visible()) {
      auto [top, used] = scrollbar.HandleEvent(ev);
      if (used) {
        scrollTop = top;
        return widgets::EventHandled;
      }
    }
    const bool inside = rect.Contains(m->x, m->y);
    if (m->buttons & tui::ButtonPrimary) {
      if (!inside) {
        if (auto cb = OnDismiss) cb();
        return widgets::EventHandled;
      }
      // Subtracts the top border and adds the scroll offset: with rect.Y 5 and scrollTop 3, a
      // press at y 7 is item 4.
      const int64_t n = m->y - rect.Y + scrollTop - 1;
      if (n >= 0 && n < count) {
        Selected = n;
        // The callback is copied and takes its item by value, so it may replace OnSelect or Items
        // while it runs.
        if (auto cb = OnSelect) cb(Items[static_cast<size_t>(n)]);
      }
      return widgets::EventHandled;
    }
    if (m->buttons == tui::ButtonNone) {
      if (!inside) return widgets::EventNotHandled;
      select(m->y - rect.Y + scrollTop - 1);
      return widgets::EventHandled;
    }
    return widgets::EventNotHandled;
  }
  const auto* k = std::get_if<tui::KeyEvent>(&ev);
  if (!k) return widgets::EventNotHandled;
  switch (k->key) {
    case tui::KeyTab:
    case tui::KeyEnter:
      // Enter and Tab are consumed even when no valid item is selected.
      if (Selected >= 0 && Selected < count) {
        if (auto cb = OnSelect) cb(Items[static_cast<size_t>(Selected)]);
      }
      return widgets::EventHandled;
    case tui::KeyEsc:
      if (auto cb = OnDismiss) cb();
      return widgets::EventHandled;
    case tui::KeyUp:
      moveSelection(-1);
      return widgets::EventHandled;
    case tui::KeyDown:
      moveSelection(1);
      return widgets::EventHandled;
    default:
      return widgets::EventNotHandled;
  }
}

}  // namespace zuv::ui
