/*
 * Turns Markdown text into rows that fit a width, draws them, and handles selection, copying and
 * folding of details blocks. Text is parsed into a document, rendered to unwrapped lines, and
 * wrapped into the rows that drawing, hit testing and copying share. Selection positions are row
 * and character indexes into those rows, so replacing the content or toggling a block clears both
 * rows and selection. With a scroll parent, ScrollSize picks the wrap width; otherwise Render
 * wraps to its own interior.
 */
#include "widgets/markdown_view.h"

#include <algorithm>

#include "base/text.h"
#include "core/clipboard/clipboard.h"
#include "term/keys.h"
#include "textwidth/textwidth.h"
#include "widgets/scroll_view.h"
#include "widgets/scrollbar.h"

namespace zuv::widgets {

namespace {

constexpr term::Style kStyleRule = 11;
constexpr term::Style kStyleSelected = 13;
constexpr term::Style kStyleFocusedRow = 5;

// The code points of a text (an invalid byte reads as U+FFFD).
std::vector<char32_t> runes(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    const int32_t r = base::DecodeRune(s, i, &len);
    out.push_back(r < 0 ? U'\uFFFD' : static_cast<char32_t>(r));
    i += static_cast<size_t>(len);
  }
  return out;
}

// A width of 0 or less also counts as one cell, so each code point moves the column forward.
int64_t cellWidth(char32_t r) { return textwidth::Rune(r) > 1 ? 2 : 1; }

term::Cell cell(char32_t ch, term::Style style, term::Style bg) {
  term::Cell c;
  c.Ch = ch;
  c.Style = style;
  c.BgStyle = bg;
  return c;
}

}  // namespace

std::shared_ptr<MarkdownWidget> NewMarkdownWidget() {
  auto w = std::make_shared<MarkdownWidget>();
  w->MaxWidth = 80;
  return w;
}

void MarkdownWidget::SetContent(std::string_view text) {
  // The doc test lets a first call with empty text through, since rawText starts out empty too.
  if (doc && text == rawText) return;
  rawText = std::string(text);
  doc = std::make_unique<markdown::Document>(markdown::Parse(text));
  lines = doc->Render();
  // Empty rows force the next rewrap. The selection, drag and focused id refer to the old document
  // and must go with it.
  wrapWidth = 0;
  wrapped.clear();
  sel.Clear();
  selEnd = {};
  dragging = false;
  focusedDetailID = 0;
}

bool MarkdownWidget::Focusable() { return doc && !doc->Details().empty(); }

// On gaining focus, a block that is still visible keeps its place; otherwise the first visible one
// is taken, or 0 for none. Losing focus leaves the id as it was.
void MarkdownWidget::SetFocused(bool on) {
  focused = on;
  if (!on || !doc) return;
  const auto ids = doc->VisibleDetailIDs();
  if (std::find(ids.begin(), ids.end(), focusedDetailID) == ids.end()) focusedDetailID = ids.empty() ? 0 : ids[0];
}

void MarkdownWidget::rewrap(int64_t width) {
  const int64_t w = MaxWidth > 0 && MaxWidth < width ? MaxWidth : width;
  // Rows are reused while the effective width is the same, so whoever changes lines must clear
  // wrapped as well.
  if (wrapWidth == w && !wrapped.empty()) return;
  wrapWidth = w;
  wrapped.clear();
  for (const auto& l : lines) {
    // Lines of a kind that does not wrap are kept whole even when wider than w; drawRow cuts them
    // at the edge.
    if (!markdown::Wrappable(l.Kind) || textwidth::String(l.Text()) <= w) {
      wrapped.push_back(l);
      continue;
    }
    auto rows = markdown::WrapLine(l, w);
    wrapped.insert(wrapped.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
}

widgets::ContentSize MarkdownWidget::ContentSize(int64_t width) {
  rewrap(width);
  int64_t widest = 0;
  for (const auto& r : wrapped) widest = std::max<int64_t>(widest, textwidth::String(r.Text()));
  return {widest, static_cast<int64_t>(wrapped.size())};
}

// Wraps to the parent's full interior, asks how much of it remains beside any scrollbars, and
// wraps again if that is narrower. A 10 by 10 view whose text needs more than 10 rows goes from
// wrap 10 to wrap 9.
widgets::ContentSize MarkdownWidget::ScrollSize() {
  int64_t outer = rect.W;
  int64_t parentH = 0;
  auto p = parent();
  if (p) {
    outer = p->GetRect().W - p->BoxOverheadW();
    parentH = p->GetRect().H - p->BoxOverheadH();
  }
  if (outer < 1) outer = 80;
  int64_t wrap = std::max<int64_t>(outer - BoxOverheadW(), 1);
  for (;;) {
    rewrap(wrap);
    int64_t widest = 0;
    for (const auto& r : wrapped) {
      // A rule is drawn across the available width, so it is measured as the wrap width and not by
      // its text.
      widest = std::max<int64_t>(widest, r.Kind == markdown::LineRule ? wrap : textwidth::String(r.Text()));
    }
    const widgets::ContentSize c{widest + BoxOverheadW(), static_cast<int64_t>(wrapped.size()) + BoxOverheadH()};
    if (!p || parentH < 1) return c;
    const Extent v = fitScrollViewport(outer, parentH, c.W, c.H);
    const int64_t next = std::max<int64_t>(v.W - BoxOverheadW(), 1);
    // A narrower wrap never makes fewer rows, so this settles after a step or two.
    if (wrap <= next) return c;
    // The width strictly shrinks here and is at least 1, so the loop must end.
    wrap = next;
  }
}

// The selection wins over the focused row. idx counts characters, not columns, and may lie past
// the end of the text.
term::Style MarkdownWidget::background(int64_t row, int64_t idx) const {
  if (sel.Contains(static_cast<int>(row), static_cast<int>(idx), selEnd.Line, selEnd.Col)) return kStyleSelected;
  const auto& r = wrapped[static_cast<size_t>(row)];
  if (focused && r.Kind == markdown::LineDetailSummary && r.DetailID == focusedDetailID) return kStyleFocusedRow;
  return 0;
}

void MarkdownWidget::drawRow(Surface& inner, Surface& outer, int64_t i, int64_t w) {
  const auto& row = wrapped[static_cast<size_t>(i)];
  if (row.Kind == markdown::LineRule) {
    if (!FullWidthDividers) {
      for (int64_t x = 0; x < w; ++x) inner.SetCell(x, i, cell(U'─', kStyleRule, 0));
      return;
    }
    // A full-width rule is drawn on the outer surface, so the interior row has to be shifted by
    // the box. With a top border and one row of top padding, row 2 lands on y 4.
    const int64_t y = Box.MarginTop + (Box.BorderTop ? 1 : 0) + Box.PaddingTop + i;
    const int64_t end = outer.Size().W - Box.MarginRight - (Box.BorderRight ? 1 : 0);
    for (int64_t x = Box.MarginLeft + (Box.BorderLeft ? 1 : 0); x < end; ++x) {
      outer.SetCell(x, y, cell(U'─', kStyleRule, 0));
    }
    return;
  }
  int64_t col = 0;
  int64_t idx = 0;
  bool cut = false;
  for (const auto& span : row.Spans) {
    for (char32_t r : runes(span.Text)) {
      const int64_t cw = cellWidth(r);
      if (col + cw > w) {
        // A two-cell character that would start in the last column is replaced by a blank: in
        // "abcd漢" at width 5, column 4 stays empty.
        if (col < w) inner.SetCell(col, i, cell(U' ', span.Style, background(i, idx)));
        // The break leaves just this span; the flag stops the spans after it too.
        cut = true;
        break;
      }
      inner.SetCell(col, i, cell(r, span.Style, background(i, idx)));
      col += cw;
      ++idx;
    }
    if (cut) return;
  }
  const bool focusedRow =
      focused && row.Kind == markdown::LineDetailSummary && row.DetailID == focusedDetailID && row.DetailID != 0;
  // Past the text each cell counts as one more character, so a selection running on to later rows
  // can colour the row's tail. While a selection is active the focus colour is not extended here.
  for (; col < w; ++col, ++idx) {
    if (sel.Active) {
      if (sel.Contains(static_cast<int>(i), static_cast<int>(idx), selEnd.Line, selEnd.Col)) {
        inner.SetCell(col, i, cell(U' ', 0, kStyleSelected));
      }
    } else if (focusedRow) {
      inner.SetCell(col, i, cell(U' ', 0, kStyleFocusedRow));
    } else {
      break;
    }
  }
}

void MarkdownWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  const auto [w, h] = inner->Size();
  if (w < 1 || h < 1) return;
  if (FillStyle != 0) inner->ClearRect(0, 0, w, h, FillStyle);
  // With a parent the rows from ScrollSize are kept, because wrapping to the surface width here
  // could disagree with the size already reported.
  if (!parent() || wrapped.empty()) rewrap(w);
  const int64_t n = std::min<int64_t>(h, static_cast<int64_t>(wrapped.size()));
  for (int64_t i = 0; i < n; ++i) drawRow(*inner, s, i, w);
}

// Maps a screen point to a row and character index, clamped to the content. In "漢a", columns 0 and
// 1 give 0, column 2 gives 1, and anything further right gives 2, the end of the row.
selection::Position MarkdownWidget::mouseToContent(int64_t x, int64_t y) {
  if (wrapped.empty()) rewrap(rect.W - BoxOverheadW());
  const Point o = contentOrigin();
  int64_t row = std::max<int64_t>(y - o.Y, 0);
  const int64_t cx = std::max<int64_t>(x - o.X, 0);
  if (row >= static_cast<int64_t>(wrapped.size())) row = wrapped.empty() ? 0 : static_cast<int64_t>(wrapped.size()) - 1;
  int64_t col = 0;
  if (!wrapped.empty()) {
    int64_t used = 0;
    for (char32_t r : runes(wrapped[static_cast<size_t>(row)].Text())) {
      used += cellWidth(r);
      if (used > cx) break;
      ++col;
    }
  }
  return {static_cast<int>(row), static_cast<int>(col)};
}

// Inside a scroll view, the view's rectangle decides whether a press may start a selection.
bool MarkdownWidget::pointerInside(int64_t x, int64_t y) const {
  if (auto p = parent()) return p->GetRect().Contains(x, y);
  return rect.Contains(x, y);
}

EventResult MarkdownWidget::HandleEvent(const tui::Event& ev) {
  if (const auto* m = AsMouse(ev)) {
    if (m->buttons & tui::ButtonPrimary) {
      const auto pos = mouseToContent(m->x, m->y);
      // A drag in progress is handled before the bounds test, so it goes on when the pointer
      // leaves the view.
      if (dragging) {
        selEnd = pos;
        return EventHandled;
      }
      if (!pointerInside(m->x, m->y)) return EventNotHandled;
      sel.Start(pos.Line, pos.Col);
      selEnd = pos;
      dragging = true;
      return EventHandled;
    }
    if (m->buttons != tui::ButtonNone || !dragging) return EventNotHandled;
    dragging = false;
    // Press and release at the same position is a click: no selection remains, and a summary row
    // is focused and toggled. The row is read from the anchor after Clear, so Clear must leave the
    // anchor in place.
    if (selEnd == sel.Anchor) {
      sel.Clear();
      const auto line = static_cast<size_t>(sel.Anchor.Line);
      if (line < wrapped.size() && wrapped[line].Kind == markdown::LineDetailSummary && wrapped[line].DetailID > 0) {
        const int64_t id = wrapped[line].DetailID;
        focusedDetailID = id;
        toggleDetail(id);
      }
    }
    return EventHandled;
  }
  const auto* k = AsKey(ev);
  if (!k) return EventNotHandled;
  // Copying comes before the details test so that it also works in documents without details
  // blocks.
  if (sel.Active && term::ControlKeyMatches(*k, 'C', ControlModifiers.get())) {
    std::vector<std::string> texts;
    texts.reserve(wrapped.size());
    for (const auto& r : wrapped) texts.push_back(r.Text());
    const std::string text = sel.Text(texts, selEnd.Line, selEnd.Col);
    if (!text.empty()) clipboard::Set(text);
    return EventHandled;
  }
  if (!doc || doc->Details().empty()) return EventNotHandled;
  switch (k->key) {
    case tui::KeyTab:
      // Tab wraps around when it reaches the widget directly. The public FocusNextDetail and
      // FocusPrevDetail do not wrap, so a caller can move on to another widget.
      return focusNextDetail(true) ? EventHandled : EventNotHandled;
    case tui::KeyBacktab:
      return focusPrevDetail(true) ? EventHandled : EventNotHandled;
    case tui::KeyEsc:
      if (focusedDetailID == 0) return EventNotHandled;
      focusedDetailID = 0;
      return EventHandled;
    case tui::KeyEnter:
      break;
    case tui::KeyRune:
      if (k->text != " ") return EventNotHandled;
      break;
    default:
      return EventNotHandled;
  }
  if (focusedDetailID == 0) return EventNotHandled;
  toggleDetail(focusedDetailID);
  return EventHandled;
}

bool MarkdownWidget::focusDetail(int64_t id) {
  focusedDetailID = id;
  ensureDetailVisible(id);
  return true;
}

bool MarkdownWidget::focusNextDetail(bool wrap) {
  if (!doc) return false;
  const auto ids = doc->VisibleDetailIDs();
  if (ids.empty()) return false;
  const auto it = std::find(ids.begin(), ids.end(), focusedDetailID);
  // With no current block, or one that is no longer visible, forward movement starts at the first
  // block and backward movement at the last.
  if (it == ids.end()) return focusDetail(ids.front());
  if (it + 1 != ids.end()) return focusDetail(*(it + 1));
  return wrap ? focusDetail(ids.front()) : false;
}

bool MarkdownWidget::focusPrevDetail(bool wrap) {
  if (!doc) return false;
  const auto ids = doc->VisibleDetailIDs();
  if (ids.empty()) return false;
  const auto it = std::find(ids.begin(), ids.end(), focusedDetailID);
  if (it == ids.end()) return focusDetail(ids.back());
  if (it == ids.begin()) return wrap ? focusDetail(ids.back()) : false;
  return focusDetail(*(it - 1));
}

void MarkdownWidget::FocusFirstDetail() {
  if (!doc) return;
  const auto ids = doc->VisibleDetailIDs();
  if (!ids.empty()) focusDetail(ids.front());
}

void MarkdownWidget::FocusLastDetail() {
  if (!doc) return;
  const auto ids = doc->VisibleDetailIDs();
  if (!ids.empty()) focusDetail(ids.back());
}

void MarkdownWidget::ensureDetailVisible(int64_t id) {
  auto p = parent();
  if (!p) return;
  // After a toggle the rows are rebuilt lazily; measure first so the row can be found.
  if (wrapped.empty()) ScrollSize();
  for (size_t r = 0; r < wrapped.size(); ++r) {
    if (wrapped[r].Kind == markdown::LineDetailSummary && wrapped[r].DetailID == id) {
      p->EnsureVisible(0, static_cast<int64_t>(r));
      return;
    }
  }
}

// Clamping comes last because it measures the new rows. The selection is cleared since its indexes
// belong to the old ones.
void MarkdownWidget::toggleDetail(int64_t id) {
  if (!doc || !doc->Toggle(id)) return;
  lines = doc->Render();
  wrapWidth = 0;
  wrapped.clear();
  sel.Clear();
  clampScrollParent();
}

void MarkdownWidget::clampScrollParent() {
  auto p = parent();
  if (!p) return;
  const auto c = ScrollSize();
  const Rect pr = p->GetRect();
  const Extent v = fitScrollViewport(pr.W - p->BoxOverheadW(), pr.H - p->BoxOverheadH(), c.W, c.H);
  // Closing a block can leave the old offset past the new end, so both axes are limited to the new
  // content size.
  p->SetScroll(newScrollRange(v.W, c.W, p->ScrollX()).offset, newScrollRange(v.H, c.H, p->ScrollY()).offset);
}

}  // namespace zuv::widgets
