/*
 * Lays out key and value pairs in two columns, either one row per entry or with values broken to
 * the available width. Measuring and drawing both go through layoutKeyColW and valueRows, so a
 * height computed for a width matches the rows drawn at it. Render stores the inner width it was
 * given, and Height and ScrollSize use it afterwards; before that they count one row per entry.
 * The wrapping variant can also be measured for a width not yet drawn.
 */
#include "widgets/keyvalue.h"

#include <algorithm>

#include "textwidth/textwidth.h"
#include "widgets/input.h"
#include "widgets/labels.h"

namespace zuv::widgets {

std::shared_ptr<KeyValueListWidget> NewKeyValueListWidget(std::vector<KeyValueEntry> entries) {
  return std::make_shared<KeyValueListWidget>(std::move(entries), false);
}

std::shared_ptr<WrappingKeyValueListWidget> NewWrappingKeyValueListWidget(std::vector<KeyValueEntry> entries) {
  return std::make_shared<WrappingKeyValueListWidget>(std::make_shared<KeyValueListWidget>(std::move(entries), true));
}

int64_t KeyValueListWidget::keyColWidth() const {
  int64_t w = 0;
  for (const KeyValueEntry& e : Entries) w = std::max<int64_t>(w, textwidth::String(e.Key));
  // The 2 is a margin left of the longest key, as keys are right-aligned.
  return w + 2;
}

int64_t KeyValueListWidget::unwrappedWidth() const {
  int64_t w = 0;
  for (const KeyValueEntry& e : Entries) w = std::max<int64_t>(w, textwidth::String(e.Value));
  return keyColWidth() + 2 + w;
}

// A wrapping list that fits unwrapped keeps its full key column; otherwise keys get at most half.
// A key column of 10 in 12 columns shrinks to 6.
int64_t KeyValueListWidget::layoutKeyColW(int64_t w) const {
  if (wrap && unwrappedWidth() <= w) return keyColWidth();
  return std::min(keyColWidth(), w / 2);
}

std::vector<std::string> KeyValueListWidget::valueRows(const KeyValueEntry& e, int64_t w) const {
  int64_t vw = w - layoutKeyColW(w);
  // With no column left after the 2-cell gap, the value stays whole in one row and is cut when
  // drawn.
  if (!wrap || vw - 2 <= 0) return {e.Value};
  std::u32string rs = DecodeRunes(e.Value);
  std::vector<std::string> out;
  for (const inputRow& r : wrapInputRows(rs, vw - 2))
    out.push_back(EncodeRunes(std::u32string_view(rs).substr(static_cast<size_t>(r.start),
                                                             static_cast<size_t>(r.end - r.start))));
  if (out.empty()) out.emplace_back();
  return out;
}

int64_t KeyValueListWidget::rowCount(int64_t w) const {
  int64_t n = 0;
  for (const KeyValueEntry& e : Entries) n += static_cast<int64_t>(valueRows(e, w).size());
  return n;
}

int64_t KeyValueListWidget::Height() {
  int64_t rows = (wrap && lastW > 0) ? rowCount(lastW) : static_cast<int64_t>(Entries.size());
  return BoxOverheadH() + rows;
}

ContentSize KeyValueListWidget::ScrollSize() {
  if (Entries.empty()) return {};
  if (wrap && lastW > 0) return {lastW, rowCount(lastW)};
  return {unwrappedWidth(), static_cast<int64_t>(Entries.size())};
}

int64_t KeyValueListWidget::NaturalWidth() const {
  return unwrappedWidth() + Box.MarginLeft + Box.MarginRight + Box.PaddingLeft + Box.PaddingRight +
         (Box.BorderLeft ? 1 : 0) + (Box.BorderRight ? 1 : 0);
}

void KeyValueListWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  auto [w, h] = inner->Size();
  if (w <= 0 || h <= 0) return;
  lastW = w;
  int64_t keyW = layoutKeyColW(w);
  term::Style ks = InvertStyles ? StyleMuted : StyleDialogItem;
  term::Style vs = InvertStyles ? StyleDialogItem : StyleMuted;
  int64_t y = 0;
  for (const KeyValueEntry& e : Entries) {
    if (y >= h) break;
    // A key wider than its column starts at 0 and loses its end.
    int64_t kx = std::max<int64_t>(keyW - textwidth::String(e.Key), 0);
    if (keyW > 0) inner->DrawText(kx, y, e.Key, keyW, ks);
    // Each value gives at least one row, so y moves on even for an empty value and keys cannot
    // overlap.
    for (const std::string& row : valueRows(e, w)) {
      if (y >= h) break;
      inner->DrawText(keyW + 2, y, row, w, vs);
      ++y;
    }
  }
}

// Takes the outer width and leaves the stored width alone, so measuring does not change Height.
int64_t WrappingKeyValueListWidget::HeightForWidth(int64_t width) {
  return List->BoxOverheadH() + List->rowCount(width - List->BoxOverheadW());
}

}  // namespace zuv::widgets
