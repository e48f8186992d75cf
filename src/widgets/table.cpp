// Column widths, action layout and the mapping of the visible window onto the full line.
#include <algorithm>

#include "icons/icons.h"
#include "textwidth/textwidth.h"
#include "widgets/table.h"

namespace zuv::widgets {
namespace {

// An unlabelled menu action is shown as the icon named "more". Rune returning 0 gives an empty
// string here, so such an action takes no cells.
std::string actionText(const TableAction& a) {
  if (a.Label.empty() && a.Menu) {
    char32_t r = icons::Rune("more");
    return r ? EncodeRunes(std::u32string(1, r)) : std::string();
  }
  return a.Label;
}

// Actions stand one cell apart, so three labels of 2, 3 and 4 cells need 2 + 1 + 3 + 1 + 4 = 11.
int64_t actionsWidth(const std::vector<TableAction>& as) {
  int64_t w = 0;
  for (size_t i = 0; i < as.size(); ++i) w += textwidth::String(actionText(as[i])) + (i > 0 ? 1 : 0);
  return w;
}

}  // namespace

std::shared_ptr<TableWidget> NewTableWidget(TableConfig c) { return std::make_shared<TableWidget>(std::move(c)); }

int64_t TableWidget::ContentHeight() {
  // The header, its separator and a horizontal bar row when one shows: a stack sizing
  // by this never cuts the last row.
  if (Config.Columns.empty()) return BoxOverheadH() + rows();
  int64_t h = BoxOverheadH() + rows() + 2;
  int64_t w = rect.W - BoxOverheadW();
  if (w > 0 && minContentWidth() > w) ++h;
  return h;
}

void TableWidget::SetSelectedIndex(int64_t i) {
  // The upper bound is applied first: with no rows it is -1, and the outer max then brings the
  // index back to 0.
  selected = std::max<int64_t>(std::min(i, rows() - 1), 0);
}

int64_t TableWidget::columnGaps() const {
  int64_t n = static_cast<int64_t>(Config.Columns.size());
  // Neighbouring columns are two cells apart. The loops that walk the columns add the same 2
  // before every column but the first, so the two must change together.
  return n >= 2 ? 2 * (n - 1) : 0;
}

// The inset is dropped when it would leave no room: at contentW 10 an Inset of 4 holds, one of 5
// gives 0. It reads contentW, so that must be set first.
int64_t TableWidget::inset() const { return (Config.Inset > 0 && contentW > 2 * Config.Inset) ? Config.Inset : 0; }

int64_t TableWidget::columnMinWidth(const TableColumn& c) const {
  int64_t label = textwidth::String(c.Label);
  if (!c.Actions.empty()) return std::max<int64_t>({c.Width, label, actionsWidth(c.Actions), 1});
  // An explicit width wins over the label, even a narrower one, and so does MinWidth; the label
  // counts only when neither is set.
  if (c.Width > 0) return c.Width;
  if (c.MinWidth > 0) return c.MinWidth;
  return std::max<int64_t>(label, 1);
}

int64_t TableWidget::minContentWidth() const {
  // This takes Config.Inset rather than inset(), because Render needs the result before it has
  // settled contentW.
  int64_t w = columnGaps() + 2 * std::max<int64_t>(0, Config.Inset);
  for (const TableColumn& c : Config.Columns) w += columnMinWidth(c);
  return w;
}

// Columns with a fixed width or actions are served first at their minimum; the others share what
// remains. The sum can exceed total when the minimums do not fit.
std::vector<int64_t> TableWidget::effectiveWidths(int64_t total) const {
  size_t n = Config.Columns.size();
  std::vector<int64_t> out(n, 0);
  int64_t remaining = total - columnGaps();
  std::vector<size_t> flex;
  for (size_t i = 0; i < n; ++i) {
    const TableColumn& c = Config.Columns[i];
    if (c.Width > 0 || !c.Actions.empty()) {
      out[i] = columnMinWidth(c);
      remaining -= out[i];
    } else {
      flex.push_back(i);
    }
  }
  // A column whose minimum exceeds the even share is fixed at that minimum, which lowers the share
  // for the rest, so the pass repeats. Each repeat removes at least one column, so the loop ends.
  for (bool changed = true; changed && !flex.empty();) {
    changed = false;
    int64_t share = std::max<int64_t>(remaining, 0) / static_cast<int64_t>(flex.size());
    std::vector<size_t> keep;
    for (size_t i : flex) {
      int64_t m = columnMinWidth(Config.Columns[i]);
      if (m > share) {
        out[i] = m;
        remaining -= m;
        changed = true;
      } else {
        keep.push_back(i);
      }
    }
    flex = std::move(keep);
  }
  if (!flex.empty()) {
    int64_t r = std::max<int64_t>(remaining, 0);
    int64_t share = r / static_cast<int64_t>(flex.size()), extra = r % static_cast<int64_t>(flex.size());
    // The remainder goes one cell each to the leftmost flexible columns, so that no cell of the
    // line is lost: 11 over 3 gives 4, 4, 3.
    for (size_t k = 0; k < flex.size(); ++k) out[flex[k]] = share + (static_cast<int64_t>(k) < extra ? 1 : 0);
  }
  return out;
}

void TableWidget::layoutActions() {
  pinW = 0;
  actionSpans.clear();
  int64_t x = inset();
  size_t n = Config.Columns.size();
  for (size_t i = 0; i < n && i < widths.size(); ++i) {
    if (i > 0) x += 2;
    const TableColumn& c = Config.Columns[i];
    if (!c.Actions.empty()) {
      int64_t slack = widths[i] - actionsWidth(c.Actions);
      int64_t off = 0;
      if (slack > 0) off = c.Align == "right" ? slack : (c.Align == "center" ? slack / 2 : 0);
      int64_t ax = x + off;
      for (const TableAction& a : c.Actions) {
        int64_t w = textwidth::String(actionText(a));
        actionSpans.push_back({a, ax, w});
        ax += w + 1;
      }
      // Only a last column with actions is pinned. The pin runs from its start to the end of the
      // full line and takes in the two-cell gap before it.
      if (i + 1 == n) pinW = fullW - x + (n > 1 ? 2 : 0);
    }
    x += widths[i];
  }
}

// The order matters: inset() reads contentW, layoutActions() reads widths and fullW, and the clamp
// needs both lengths.
void TableWidget::layoutFor(int64_t contentWidth, int64_t fullWidth) {
  contentW = contentWidth;
  fullW = std::max(fullWidth, contentWidth);
  widths = effectiveWidths(fullW - 2 * inset());
  layoutActions();
  scrollLeft = hRange().clampOffset(scrollLeft);
}

// Turns a window column into a column of the full line. The pinned part is counted from the line's
// end and ignores scrollLeft; elsewhere the scroll offset is added.
int64_t TableWidget::lineX(int64_t sx) const {
  if (pinW > 0 && sx >= pinStart()) return fullW - contentW + sx;
  return scrollLeft + sx;
}

// Gives -1 for gaps, for action columns and while widths does not match the configured columns, as
// before the first layout.
int64_t TableWidget::columnAt(int64_t sx) const {
  if (widths.size() != Config.Columns.size()) return -1;
  int64_t pos = lineX(sx), x = inset();
  for (size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) x += 2;
    if (pos >= x && pos < x + widths[i]) return Config.Columns[i].Actions.empty() ? static_cast<int64_t>(i) : -1;
    x += widths[i];
  }
  return -1;
}

void TableWidget::scrollHorizontally(int64_t delta) { scrollLeft = hRange().clampOffset(scrollLeft + delta); }

// Moves to the next column start in the given direction, but by no more than one window width, so
// a column wider than the window can still be read in steps.
void TableWidget::stepColumn(int dir) {
  std::vector<int64_t> stops{0};
  int64_t x = inset();
  for (size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) x += 2;
    if (x > 0) stops.push_back(x);
    x += widths[i];
  }
  int64_t target = scrollLeft + dir * std::max<int64_t>(contentW, 1);
  int64_t next = target;
  if (dir > 0) {
    for (int64_t s : stops)
      if (scrollLeft < s && s < target) {
        next = s;
        break;
      }
  } else {
    // The stops ascend and there is no break, so the last match stays: the start nearest to the
    // left of scrollLeft.
    for (int64_t s : stops)
      if (target < s && s < scrollLeft) next = s;
  }
  scrollLeft = hRange().clampOffset(next);
}

}  // namespace zuv::widgets
