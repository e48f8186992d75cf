/*
 * Draws single-row labels, rules and progress bars, and paragraphs that wrap to their width. Each
 * Render draws its box first and works in the inner surface that comes back. Paragraphs keep their
 * wrapped lines between draws, and Height reads those, while the width-based measures wrap afresh
 * and leave them untouched.
 */
#include "widgets/labels.h"

#include <cmath>

#include "textwidth/textwidth.h"

namespace zuv::widgets {

std::shared_ptr<LabelWidget> NewLabelWidget(LabelConfig c) { return std::make_shared<LabelWidget>(std::move(c)); }

void LabelWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  int64_t w = inner->Size().W;
  if (w <= 0) return;
  int64_t limit = w;
  if (!Config.Badge.empty()) {
    int64_t start = w - textwidth::String(Config.Badge);
    // The badge is dropped unless a column remains before it. In 10 columns a 3-cell badge starts
    // at 7 and the text stops at 6, leaving one blank between them.
    if (start > 0) {
      inner->DrawText(start, 0, Config.Badge, w, StyleMuted);
      limit = start - 1;
    }
  }
  if (limit > 0) inner->DrawText(0, 0, Config.Text, limit, Config.Style);
}

std::vector<std::string> wrapText(std::string_view text, int64_t width) {
  std::vector<std::string> out;
  if (width < 1) return out;
  std::u32string runes = DecodeRunes(text);
  std::vector<int64_t> cells(runes.size());
  for (size_t i = 0; i < runes.size(); ++i) cells[i] = textwidth::Rune(runes[i]) > 1 ? 2 : 1;
  size_t n = runes.size(), start = 0;
  while (start < n) {
    // end: the first position that no longer fits from start (at least one code point).
    size_t end = start;
    int64_t used = 0;
    while (end < n && used + cells[end] <= width) used += cells[end++];
    if (end == n) {
      out.push_back(EncodeRunes(std::u32string_view(runes).substr(start)));
      break;
    }
    // A wide rune at width 1 never fits; taking it anyway keeps the loop moving.
    if (end == start) end = start + 1;
    size_t space = 0;
    // Searches back from the last rune that fits and ignores a space at start, which would give an
    // empty line. "aaaa bbbb cccc" at width 7 fits up to index 7, finds the space at 4, and goes
    // on from 5.
    for (size_t i = end - 1; i > start; --i)
      if (runes[i] == U' ') {
        space = i;
        break;
      }
    if (space > start) {
      out.push_back(EncodeRunes(std::u32string_view(runes).substr(start, space - start)));
      start = space + 1;
    } else {
      out.push_back(EncodeRunes(std::u32string_view(runes).substr(start, end - start)));
      start = end;
    }
  }
  if (out.empty()) out.emplace_back();
  return out;
}

int64_t ParagraphWidget::Height() {
  // Nothing is wrapped before the first draw, so the height is 0 then, without even the box.
  if (lastWidth <= 0) return 0;
  return static_cast<int64_t>(lines.size()) + BoxOverheadH();
}

// Both measures wrap at the width the text is drawn at, inside the box.
int64_t ParagraphWidget::HeightAtWidth(int64_t width) {
  return static_cast<int64_t>(wrapText(Text, std::max<int64_t>(width - BoxOverheadW(), 1)).size()) + BoxOverheadH();
}

int64_t ParagraphWidget::HeightForWidth(int64_t width) { return HeightAtWidth(width); }

void ParagraphWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  auto [w, h] = inner->Size();
  if (w <= 0 || h <= 0) return;
  // Wrapping is redone only when the width or the text differs from the last draw.
  if (lastWidth != w || lastText != Text) {
    lines = wrapText(Text, w);
    lastWidth = w;
    lastText = Text;
  }
  for (int64_t i = 0; i < static_cast<int64_t>(lines.size()) && i < h; ++i)
    inner->DrawText(0, i, lines[static_cast<size_t>(i)], w, Style);
}

void DividerWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  int64_t w = inner->Size().W;
  char32_t glyph = Box.Borders.Horizontal ? Box.Borders.Horizontal : U'\u2500';
  term::Style style = Config.Style ? Config.Style : StyleBorder;
  for (int64_t x = 0; x < w; ++x) inner->SetCell(x, 0, StyledCell(glyph, style));
}

void ProgressWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  int64_t w = inner->Size().W;
  if (w <= 0) return;
  term::Style style = Config.Style ? Config.Style : StyleSuccess;
  double v = Config.Value;
  if (!(v >= 0)) v = 0;  // NaN too
  if (v > 1) v = 1;
  // Rounds down, so 0.99 of 10 columns fills 9.
  auto filled = static_cast<int64_t>(v * static_cast<double>(w));
  char32_t ch = Config.Char ? Config.Char : U'\u2584';
  for (int64_t x = 0; x < w; ++x)
    inner->SetCell(x, 0, x < filled ? StyledCell(ch, style) : StyledCell(U'\u2591', StyleMuted));
}

}  // namespace zuv::widgets
