// The search panel's drawing, field focus and input.
#include <algorithm>
#include <string>

#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "textwidth/textwidth.h"
#include "ui/panels/panel_input.h"
#include "ui/panels/search_widget.h"
#include "ui/surface/fileicon.h"
#include "widgets/labels.h"

namespace zuv::ui {

namespace {

constexpr term::Style kRowStyle = term::StyleDefault;
constexpr term::Style kSelected = 5;  // sidebar.selected
constexpr term::Style kHit = term::StyleSearchMatch;
constexpr term::Style kMuted = widgets::StyleMuted;
constexpr char32_t kPreviewGlyph = U'\u2299';

// Covers columns from up to but not including to; an empty or reversed range draws nothing, as
// when the toggle label fills the whole row.
void drawRule(widgets::Surface& s, int64_t y, int64_t from, int64_t to) {
  for (int64_t x = from; x < to; ++x) s.SetCell(x, y, widgets::StyledCell(U'\u2500', widgets::StyleBorder));
}

// The first character of an interface icon, as one string.
std::string iconText(std::string_view name) {
  char32_t r = icons::Rune(name);
  // A name without a glyph gives an empty string, which leaves the toggle label two spaces wide
  // and still clickable.
  return r ? buffer::EncodeRune(r) : std::string();
}

// A configured value of 0 means unset and falls back to the named icon.
char32_t chevron(char32_t configured, std::string_view icon) {
  return configured ? configured : icons::Rune(icon);
}

// One character of a line in its cell; bytes that are not UTF-8 show as U+FFFD and a
// tab inside the line as one space.
int64_t drawRune(widgets::Surface& s, int64_t x, int64_t y, char32_t r, term::Style style) {
  if (buffer::IsRawByte(r)) r = U'\uFFFD';
  if (r == U'\t') r = U' ';
  s.SetCell(x, y, widgets::StyledCell(r, style));
  // A character of zero width still moves on by one cell, so the next one does not overwrite it; a
  // double-width one moves by two.
  return x + std::max(1, textwidth::Rune(r));
}

}  // namespace

// The order here is the Tab order, and focusIdx is a position in this list, not a fixed field:
// index 1 is Include while replace mode is off and ReplaceInput once it is on.
std::vector<widgets::InputWidget*> SearchWidget::visibleInputs() {
  std::vector<widgets::InputWidget*> out{Input.get()};
  if (showReplace) out.push_back(ReplaceInput.get());
  if (showFilters) {
    out.push_back(Include.get());
    out.push_back(Exclude.get());
  }
  return out;
}

widgets::InputWidget& SearchWidget::FocusedInput() {
  auto v = visibleInputs();
  // The list shrinks when fields are hidden, so an index left past its end falls back to the query
  // field.
  if (focusIdx < 0 || focusIdx >= static_cast<int64_t>(v.size())) return *Input;
  return *v[static_cast<size_t>(focusIdx)];
}

void SearchWidget::syncInputFocus() {
  widgets::InputWidget* target = &FocusedInput();
  // Walks the hidden fields too, so one that was focused when it disappeared loses its focus.
  for (auto* in : {Input.get(), ReplaceInput.get(), Include.get(), Exclude.get()}) {
    const bool want = focused && in == target;
    if (in->IsFocused() != want) in->SetFocused(want);
  }
}

void SearchWidget::SetFocused(bool f) {
  focused = f;
  syncInputFocus();
}

widgets::CursorPos SearchWidget::CursorPosition() { return FocusedInput().CursorPosition(); }

bool SearchWidget::OwnsPointerCapture() {
  for (auto* in : {Input.get(), ReplaceInput.get(), Include.get(), Exclude.get()})
    if (in->OwnsPointerCapture()) return true;
  return scrollbar.IsDragging();
}

bool SearchWidget::CancelPointerCapture() {
  bool any = false;
  // The call stands left of the || so that each field is told to cancel, even after an earlier one
  // has reported a capture.
  for (auto* in : {Input.get(), ReplaceInput.get(), Include.get(), Exclude.get()})
    any = in->CancelPointerCapture() || any;
  any = any || scrollbar.dragging;
  scrollbar.dragging = false;
  return any;
}

void SearchWidget::SetControlModifiers(std::shared_ptr<const uint16_t> mask) {
  for (auto* in : {Input.get(), ReplaceInput.get(), Include.get(), Exclude.get()})
    in->SetControlModifiers(mask);
}

// Draws from the top down, with r as the next free row, and records where the toggle, the list and
// the row buttons ended up. handleClick reads those positions, so a change to the layout here has
// to be matched there.
void SearchWidget::Render(widgets::Surface& s) {
  updateReplaceButton();
  const auto [w, h] = s.Size();
  renderWidth = w;
  // A width of 0 tells handleClick that the region was not drawn and that it must work out the
  // position itself.
  filterToggleHit = {};
  replaceActionX = replaceActionW = previewActionX = previewActionW = 0;
  s.ClearRect(0, 0, w, h, kRowStyle);
  if (h < 2) return;

  renderPanelInput(s, *Input, 0, 0, w);
  if (showReplace) {
    drawRule(s, 1, 0, w);
    renderPanelInput(s, *ReplaceInput, 0, 2, w);
  }
  const int64_t t = toggleRow();
  const std::string label = " " + iconText(showFilters ? "chevron-down" : "chevron-left") + " ";
  // In 20 columns the three-cell label starts at 17: the rule fills 0 to 16 and the hit region is
  // 17 to 19. A panel narrower than the label starts it at 0.
  const int64_t f = std::max<int64_t>(0, w - textwidth::String(label));
  drawRule(s, t, 0, f);
  s.DrawText(f, t, label, w, kMuted);
  filterToggleHit = {f, t, w - f};

  int64_t r = t + 1;
  // The filters take four rows: include at t + 1, exclude at t + 3 and a rule below each.
  // handleClick uses the same offsets.
  if (showFilters) {
    renderPanelInput(s, *Include, 0, r, w);
    drawRule(s, r + 1, 0, w);
    renderPanelInput(s, *Exclude, 0, r + 2, w);
    drawRule(s, r + 3, 0, w);
    r += 4;
  }
  // r is captured by reference, so each call writes on the row r stands at by then; the callers
  // move r on themselves.
  auto status = [&, w = w](std::string_view text) { s.DrawText(0, r, text, w, kMuted); };
  if (replacing) {
    status(i18n::Text("search.checkingReplacements"));
    ++r;
  }
  if (!Error.empty()) {
    status(Error);
    return;
  }
  const std::string skippedNote = skippedLinesNote(Skipped);
  // Waits until neither the debounce nor a search is pending, or the message would flash up on
  // each keystroke.
  if (!Input->Text().empty() && FlatList.empty() && !Searching && !debouncing) {
    status(i18n::Text("search.noResults"));
    ++r;
    if (!skippedNote.empty()) status(skippedNote);
    return;
  }
  if (debouncing || Searching) {
    status(i18n::Text("search.searching"));
    if (FlatList.empty()) return;
    ++r;
  }
  // Counts from Groups rather than FlatList, so the hits of folded files stay in the total.
  if (!Groups.empty()) {
    size_t total = 0;
    for (const auto& g : Groups) total += g.Matches.size();
    status(i18n::Format("search.resultsInFiles", {{"totalMatches", total}, {"groupsCount", Groups.size()}}));
    if (!skippedNote.empty()) {
      ++r;
      status(skippedNote);
    }
    drawRule(s, r + 1, 0, w);
    // One row for the totals and one for the rule: with the totals on row 2 the list starts on row
    // 4, or on 5 when the skipped-lines note is shown.
    r += 2;
  }

  resultStartY = r;
  const int64_t v = h - r;
  if (v <= 0) return;
  // Only a moved selection scrolls the list: a wheel scroll survives redraws.
  if (Selected != lastSelected) {
    lastSelected = Selected;
    if (ScrollTop > Selected) ScrollTop = Selected;
    // Puts the selection on the last visible row: with 8 rows visible and row 10 selected,
    // ScrollTop becomes 3 and rows 3 to 10 show.
    if (Selected >= ScrollTop + v) ScrollTop = Selected - v + 1;
  }
  const auto rows = static_cast<int64_t>(FlatList.size());
  const auto o = s.Origin();
  // The position is in screen coordinates because handleMouse passes the scrollbar the event
  // unshifted; drawing below uses the surface's own.
  scrollbar.X = o.X + w - 1;
  scrollbar.Y = o.Y + r;
  scrollbar.Height = v;
  scrollbar.TotalItems = rows;
  scrollbar.TopItem = ScrollTop;
  for (int64_t i = 0; i < v && ScrollTop + i < rows; ++i) {
    const int64_t k = ScrollTop + i;
    const int64_t y = r + i;
    const bool selected = k == Selected;
    s.ClearRect(0, y, w, 1, selected ? kSelected : kRowStyle);
    const searchItem& it = FlatList[static_cast<size_t>(k)];
    // The items hold indexes into Groups, so FlatList must be rebuilt or cleared whenever Groups
    // changes.
    const SearchFileGroup& g = Groups[static_cast<size_t>(it.Group)];
    if (it.IsFile)
      renderFileRow(s, g, y, w, selected);
    else
      renderMatchRow(s, g.Matches[static_cast<size_t>(it.Match)], y, w, selected);
  }
  // Comes after the rows, since a long match row also writes into the last column.
  scrollbar.Render(s, w - 1, r);
}

void SearchWidget::renderFileRow(widgets::Surface& s, const SearchFileGroup& g, int64_t y, int64_t w,
                                 bool selected) {
  const term::Style row = selected ? kSelected : kRowStyle;
  // On the selected row the muted parts take the row's style, so the highlight runs through
  // unbroken.
  const term::Style muted = selected ? row : kMuted;
  const char32_t chev =
      g.Expanded ? chevron(ChevronExpanded, "chevron-down") : chevron(ChevronCollapsed, "chevron-right");
  int64_t x = drawRune(s, 0, y, chev, row);
  const int64_t rw = std::max(1, textwidth::Rune(icons::Rune("replace")));
  const bool buttons = showReplace && !ReplaceInput->Text().empty();
  // The limit for icon, name and count. With 30 columns and a one-cell replace icon it is 25,
  // which keeps columns 25 to 28 for the two buttons; without buttons just the last column is kept
  // free.
  const int64_t m = buttons ? std::min(w - 1, w - rw - 4) : w - 1;
  x = drawFileIcon(s, x + 1, y, m, Icons, g.IconPath.empty() ? g.FilePath : g.IconPath, row, selected, false);
  if (x < m) x = s.DrawText(x, y, g.RelPath, m, row);
  if (x < m) s.DrawText(x, y, " (" + std::to_string(g.Matches.size()) + ")", m, muted);
  if (!buttons) return;
  const int64_t b = w - rw;
  if (b - 1 >= 0 && b - 1 < w - 1) {
    s.SetCell(b - 1, y, widgets::StyledCell(icons::Rune("replace"), muted));
    // Each button is its glyph plus the cell to its left: in 30 columns replace takes 27 and 28,
    // preview 25 and 26. Both depend on the width and the icon alone, so one set of fields serves
    // every file row.
    replaceActionX = std::max<int64_t>(0, b - 2);
    replaceActionW = w - replaceActionX - 1;
  }
  if (b - 3 >= 0 && b - 3 < w - 1) {
    s.SetCell(b - 3, y, widgets::StyledCell(kPreviewGlyph, muted));
    previewActionX = std::max<int64_t>(0, b - 4);
    previewActionW = b - previewActionX - 2;
  }
}

void SearchWidget::renderMatchRow(widgets::Surface& s, const search::Match& m, int64_t y, int64_t w,
                                  bool selected) {
  const term::Style row = selected ? kSelected : kRowStyle;
  int64_t x = 2;
  for (char c : std::to_string(m.LineNum) + ": ") {
    if (x >= w) return;
    s.SetCell(x++, y, widgets::StyledCell(static_cast<unsigned char>(c), selected ? row : kMuted));
  }
  const std::string_view line = m.LineText;
  // A line of nothing but blanks gives npos, which the min turns into the line's end, so no text
  // is drawn.
  const size_t d = std::min(line.find_first_not_of(" \t"), line.size());
  // No sideways scrolling: a hit beyond the width is simply not shown.
  for (size_t o = d; o < line.size() && x < w;) {
    int len = 1;
    const char32_t r = buffer::DecodeAt(line, o, &len);
    const auto at = static_cast<int64_t>(o);
    // o stays a byte offset into the full line, indentation included, because ColStart and ColEnd
    // are byte offsets too; x counts cells. The end is exclusive.
    x = drawRune(s, x, y, r, at >= m.ColStart && at < m.ColEnd ? kHit : row);
    o += static_cast<size_t>(len);
  }
}

// A drag in a field is offered the event first; mouse and key handling see it only if that
// declines.
widgets::EventResult SearchWidget::HandleEvent(const tui::Event& ev) {
  widgets::EventResult res = widgets::EventNotHandled;
  if (auto drag = handleInputDrag(ev, {Input.get(), ReplaceInput.get(), Include.get(), Exclude.get()});
      drag != widgets::EventNotHandled) {
    res = drag;
  } else if (const auto* m = widgets::AsMouse(ev)) {
    res = handleMouse(*m);
  } else if (const auto* k = widgets::AsKey(ev)) {
    res = handleKey(*k);
  }
  // The handlers may change focusIdx or showFilters without telling the fields, so focus is
  // brought in line once here.
  syncInputFocus();
  return res;
}

widgets::EventResult SearchWidget::focusField(widgets::InputWidget* in, const tui::Event& ev) {
  auto v = visibleInputs();
  auto it = std::find(v.begin(), v.end(), in);
  // Focus moves before the event is passed on, so the field already has it when it handles the
  // click.
  if (it != v.end()) focusIdx = it - v.begin();
  syncInputFocus();
  return in->HandleEvent(ev);
}

widgets::EventResult SearchWidget::handleMouse(const tui::MouseEvent& m) {
  auto [top, taken] = scrollbar.HandleEvent(tui::Event(m));
  if (taken) {
    ScrollTop = top;
    return scrollbar.IsDragging() ? widgets::EventCapture : widgets::EventHandled;
  }
  const auto rows = static_cast<int64_t>(FlatList.size());
  if (!(m.buttons & tui::ButtonPrimary)) {
    if (m.buttons & tui::WheelUp) {
      ScrollTop = std::max<int64_t>(0, ScrollTop - 3);
      return widgets::EventHandled;
    }
    if (m.buttons & tui::WheelDown) {
      // With 12 rows the offset stops at 7; a list of five rows or fewer stays at 0.
      ScrollTop = std::min(ScrollTop + 3, std::max<int64_t>(0, rows - 5));
      return widgets::EventHandled;
    }
    return widgets::EventNotHandled;
  }
  // From here on coordinates are relative to the panel, like those Render records.
  return handleClick(m, m.x - rect.X, m.y - rect.Y);
}

widgets::EventResult SearchWidget::handleClick(const tui::MouseEvent& m, int64_t x, int64_t y) {
  const tui::Event ev(m);
  if (y == 0) return focusField(Input.get(), ev);
  if (showReplace && y == 2) return focusField(ReplaceInput.get(), ev);

  const int64_t t = toggleRow();
  const int64_t known = renderWidth > 0 ? renderWidth : rect.W;
  HitRegion toggle = filterToggleHit;
  // Before the first draw the toggle is where it will be drawn.
  if (toggle.W == 0 && known > 0) {
    const int64_t tw = std::min<int64_t>(3, known);
    toggle = {known - tw, t, tw};
  }
  if (toggle.Contains(x, y)) {
    showFilters = !showFilters;
    // Hiding the filters removes the end of the list: with four fields and Exclude focused, index
    // 3 no longer exists and focus returns to the query.
    if (focusIdx >= static_cast<int64_t>(visibleInputs().size())) focusIdx = 0;
    return widgets::EventHandled;
  }
  if (showFilters) {
    if (y == t + 1) return focusField(Include.get(), ev);
    if (y == t + 3) return focusField(Exclude.get(), ev);
  }

  if (y < resultStartY) return widgets::EventNotHandled;
  const int64_t k = y - resultStartY + ScrollTop;
  if (k >= 0 && k < static_cast<int64_t>(FlatList.size())) {
    const searchItem it = FlatList[static_cast<size_t>(k)];
    if (it.IsFile && showReplace && !ReplaceInput->Text().empty()) {
      HitRegion replace{replaceActionX, y, replaceActionW};
      // Without a recorded position the button is taken to lie where a one-cell icon would put it:
      // columns 27 and 28 of 30, and 25 and 26 for the preview below.
      if (replaceActionW == 0 && known >= 3) replace = {known - 3, y, 2};
      HitRegion preview{previewActionX, y, previewActionW};
      if (previewActionW == 0 && known >= 5) preview = {known - 5, y, 2};
      if (replace.Contains(x, y)) {
        requestReplacement({Groups[static_cast<size_t>(it.Group)]}, false);
        return widgets::EventHandled;
      }
      if (preview.Contains(x, y)) {
        previewFile(it.Group);
        return widgets::EventHandled;
      }
    }
    // A click elsewhere on a row acts at once, like Enter: it folds a file, opens a match or, with
    // a replacement typed, previews the file.
    Selected = k;
    activateSelected();
  }
  return widgets::EventHandled;
}

widgets::EventResult SearchWidget::handleKey(const tui::KeyEvent& k) {
  // Checked before the switch, whose default would hand the key to the focused field.
  if (k.key == tui::KeyRune && (k.mod & tui::ModAlt) && (k.text == "c" || k.text == "r")) {
    toggleOption(k.text == "r");
    return widgets::EventHandled;
  }
  const auto n = static_cast<int64_t>(visibleInputs().size());
  const auto rows = static_cast<int64_t>(FlatList.size());
  switch (k.key) {
    case tui::KeyTab:
      if (n > 1) focusIdx = (focusIdx + 1) % n;
      return widgets::EventHandled;
    case tui::KeyBacktab:
      // Adding n first keeps the value from going negative: from field 0 of 4 it gives 3 % 4, the
      // last field.
      if (n > 1) focusIdx = (n + focusIdx - 1) % n;
      return widgets::EventHandled;
    case tui::KeyEnter:
      // With results listed, Enter in the query field acts on the selection instead of searching
      // again.
      if (focusIdx == 0 && FlatList.empty())
        runSearchSync();
      else
        activateSelected();
      return widgets::EventHandled;
    case tui::KeyEsc:
      if (!replacing) return widgets::EventNotHandled;
      CancelReplacement();
      return widgets::EventHandled;
    case tui::KeyUp:
      if (Selected > 0) --Selected;
      return widgets::EventHandled;
    case tui::KeyDown:
      // With an empty list rows - 1 is -1, so Selected stays at 0.
      if (Selected < rows - 1) ++Selected;
      return widgets::EventHandled;
    default:
      return FocusedInput().HandleEvent(tui::Event(k));
  }
}

}  // namespace zuv::ui
