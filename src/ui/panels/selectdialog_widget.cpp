/*
 * Runs a palette dialog whose input text decides what it lists: ">" commands, ":" a line number,
 * "?" help, and anything else files. Each edit goes through the input's callback to filter(),
 * which sets the mode, rebuilds Items, puts the selection and scroll back to the top and reports
 * the selected item. Keys and mouse then move Selected or act on the item under it. Render() works
 * out the box and stores its screen position, row count and scrollbar state, and handleMouse()
 * reads these, so mouse events are judged by the last drawn frame.
 */
#include "ui/panels/selectdialog_widget.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/text.h"
#include "config/text.h"
#include "i18n/i18n.h"
#include "textwidth/textwidth.h"
#include "tui/key.h"
#include "ui/panels/dialog_styles.h"
#include "ui/panels/palette_help.h"
#include "ui/panels/panel_input.h"
#include "ui/surface/fileicon.h"

namespace zuv::ui {

using widgets::EventResult;

namespace {

// The most list rows shown at once; a longer list scrolls.
constexpr int64_t kMaxRows = 10;

// Signed, so that count(Items) - 1 is -1 for an empty list instead of wrapping to a huge number.
int64_t count(const std::vector<PaletteItem>& v) { return static_cast<int64_t>(v.size()); }

// A signed decimal: an optional sign, then digits only; nothing else, no overflow.
std::optional<int64_t> parseLine(std::string_view s) {
  // The sign is taken off by hand because std::from_chars accepts "-" but not "+". "-12" is read
  // as 12 and then negated.
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Without this check "+-5" would pass, since std::from_chars would read the "-5" left after the
  // first sign.
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -n : n;
}

}  // namespace

SelectDialogWidget::SelectDialogWidget(std::vector<command::Command> commands) : Commands(std::move(commands)) {
  // Reads the member Commands; the parameter has already been moved from.
  auto help = buildPaletteHelpItems(Commands);
  helpTopics = std::move(help.topics);
  helpCommands = std::move(help.commands);
  Input = newPanelInput();
  Input->Config.Prefix = " ";
  // Set before the callback is attached, so the first list is built once, by the filter() call at
  // the end.
  Input->SetText(">");
  // The widget owns its input, so the input's callback holds it by plain pointer.
  Input->Config.OnChange = [this](const std::string&) { filter(); };
  filter();
}

std::shared_ptr<SelectDialogWidget> NewSelectDialogWidget(std::vector<command::Command> commands) {
  return std::make_shared<SelectDialogWidget>(std::move(commands));
}

void SelectDialogWidget::SetFiles(std::vector<PaletteFile> list) {
  // In another mode the files are just stored, and filter() picks them up when the user switches
  // to files. In file mode the list is rebuilt now, which also moves the selection back to the
  // top.
  files = std::move(list);
  filesLoading = false;
  if (mode == paletteFiles) filter();
}

void SelectDialogWidget::filter() {
  // A copy that outlives the string views taken from it below, whatever happens to the input
  // meanwhile.
  const std::string t = Input->Text();
  if (!t.empty() && t[0] == '>') {
    mode = paletteCommands;
    // An open help topic lasts just as long as the text starts with "?"; the three other modes
    // forget it.
    activeHelpTopic.clear();
    std::string_view q(t);
    q.remove_prefix(1);
    while (!q.empty() && q.front() == ' ') q.remove_prefix(1);
    filterCommands(q);
  } else if (!t.empty() && t[0] == ':') {
    mode = paletteLine;
    activeHelpTopic.clear();
    // Line mode has no list, so the selection report at the end finds nothing to report.
    Items.clear();
    Selected = scrollOffset = 0;
  } else if (!t.empty() && t[0] == '?') {
    mode = paletteHelp;
    filterHelp(config::TrimSpace(std::string_view(t).substr(1)));
  } else {
    mode = paletteFiles;
    activeHelpTopic.clear();
    if (!filesRequested && OnRequestFiles) {
      // The files are asked for once in the widget's life. Both flags are set before the call
      // because the callback may deliver at once through SetFiles(), which clears filesLoading.
      // Setting them afterwards would leave the loading message up.
      filesRequested = filesLoading = true;
      // Calling a copy keeps the running function alive even if the callback replaces
      // OnRequestFiles.
      auto request = OnRequestFiles;
      request();
    }
    Items = fuzzyFilterFiles(files, t, kFileLimit);
    Selected = scrollOffset = 0;
  }
  notifySelectionChange();
}

void SelectDialogWidget::filterCommands(std::string_view q) {
  Items.clear();
  if (q.empty()) {
    for (const auto& c : Commands) Items.push_back({c.Title, c.Shortcut, c.ID});
    // The full list needs no scoring, and forgetting the narrowed set makes the next query start
    // from all commands.
    narrowing_ = {};
  } else {
    // A query that only grew keeps to what the shorter one matched: a text holds the
    // longer query in order only if it holds its start (the input holds whole
    // characters). Typing a command's name then scores the commands once, not once a key.
    const bool grew = narrowing_.valid && narrowing_.count == Commands.size() && q.size() > narrowing_.query.size() &&
                      q.substr(0, narrowing_.query.size()) == narrowing_.query;
    std::vector<size_t> candidates;
    // After "o", the query "op" looks just at the commands that "o" matched. Going back to "o", or
    // changing the number of commands, starts over with all of them.
    if (grew) {
      candidates = std::move(narrowing_.matched);
    } else {
      candidates.resize(Commands.size());
      for (size_t i = 0; i < candidates.size(); ++i) candidates[i] = i;
    }
    FuzzyQuery fq(q);
    std::vector<scored> hits;
    narrowing_.matched.clear();
    for (size_t i : candidates) {
      const auto& c = Commands[i];
      fuzzyResult best = fq.Match(c.Title);
      for (const auto& k : c.Keywords) {
        fuzzyResult r = fq.Match(k);
        // A keyword counts half: a keyword score of 90 becomes 45, which beats a title score of 40
        // but not one of 50. On a tie the title's score stays, and a title that doesn't match
        // gives way to any keyword that does.
        if (r.matched && (!best.matched || r.score / 2 > best.score)) best = {true, r.score / 2};
      }
      if (!best.matched) continue;
      hits.push_back({{c.Title, c.Shortcut, c.ID}, best.score});
      // Indexes are stored in candidate order, before sorting, so a narrowed search still meets
      // equal scores in the commands' own order.
      narrowing_.matched.push_back(i);
    }
    narrowing_.valid = true;
    narrowing_.count = Commands.size();
    narrowing_.query = std::string(q);
    // Stable, so equal scores keep the title order the commands came in.
    std::stable_sort(hits.begin(), hits.end(), [](const scored& a, const scored& b) { return a.score > b.score; });
    Items.reserve(hits.size());
    for (auto& h : hits) Items.push_back(std::move(h.item));
  }
  Selected = scrollOffset = 0;
}

void SelectDialogWidget::filterHelp(std::string_view h) {
  helpQuery = std::string(h);
  bool shown = false;
  // With a topic open, the query searches just that topic's commands. An ID that no topic has is
  // dropped, and the general list is used instead.
  if (!activeHelpTopic.empty()) {
    const auto& topics = paletteHelpTopics();
    auto it = std::find_if(topics.begin(), topics.end(), [&](const auto& t) { return t.ID == activeHelpTopic; });
    if (it != topics.end()) {
      std::vector<PaletteItem> candidates;
      for (const auto& row : helpCommands)
        if (paletteTopicMatchesCommand(*it, row)) candidates.push_back(row);
      Items = filterPaletteHelpCandidates(h, candidates);
      // Set even if nothing matched, so an open topic can show an empty list rather than fall back
      // to all help entries.
      shown = true;
    } else {
      activeHelpTopic.clear();
    }
  }
  if (!shown) {
    if (h.empty()) {
      Items = helpTopics;
    } else {
      // Outside a topic, a query covers the topics and the commands together, with the topics
      // placed first.
      std::vector<PaletteItem> candidates = helpTopics;
      candidates.insert(candidates.end(), helpCommands.begin(), helpCommands.end());
      Items = filterPaletteHelpCandidates(h, candidates);
    }
  }
  Selected = scrollOffset = 0;
}

void SelectDialogWidget::notifySelectionChange() {
  // An empty list reports nothing, so the listener isn't told when the last match disappears.
  if (!OnSelectionChange || Selected < 0 || Selected >= count(Items)) return;
  auto cb = OnSelectionChange;
  cb(Items[Selected].ID);
}

void SelectDialogWidget::activateItem(int64_t index) {
  if (index < 0 || index >= count(Items)) return;
  // A copy, because changing the input text below runs filter(), which replaces Items.
  const PaletteItem item = Items[index];
  if (mode == paletteHelp && item.kind == 1) {
    // Must come before the text changes: filter() reads the topic while it handles the new "?" and
    // lists the topic's commands.
    activeHelpTopic = item.topicID;
    Input->SetText("?");
    return;
  }
  // Help rows that aren't topics are commands, so they run as in command mode; what remains is a
  // file to open.
  if (mode == paletteHelp || mode == paletteCommands) {
    if (auto cb = OnExecute) cb(item.ID);
    return;
  }
  if (auto cb = OnOpenFile) cb(item.ID);
}

void SelectDialogWidget::goToLine() {
  if (!OnGoToLine) return;
  std::string t = Input->Text();
  std::string_view q(t);
  if (!q.empty() && q[0] == ':') q.remove_prefix(1);
  auto n = parseLine(q);
  if (!n) return;
  auto cb = OnGoToLine;
  cb(std::max<int64_t>(*n, 1));
}

EventResult SelectDialogWidget::HandleEvent(const tui::Event& ev) {
  // A drag in the input gets each event first; the key and mouse handling below sees just what it
  // didn't take.
  if (EventResult r = handleInputDrag(ev, {Input.get()}); r != widgets::EventNotHandled) return r;
  if (const auto* k = widgets::AsKey(ev)) return handleKey(*k);
  if (const auto* m = widgets::AsMouse(ev)) return handleMouse(*m);
  // Other events are reported as handled too, so the dialog keeps them to itself.
  return widgets::EventHandled;
}

EventResult SelectDialogWidget::handleKey(const tui::KeyEvent& k) {
  switch (k.key) {
    case tui::KeyEnter:
      if (mode == paletteLine)
        goToLine();
      else if (Selected >= 0 && Selected < count(Items))
        activateItem(Selected);
      return widgets::EventHandled;
    case tui::KeyEsc:
      // Esc leaves an open topic first and dismisses the dialog on the next press. The topic is
      // cleared before the text changes, so that filter() lists the topics again.
      if (mode == paletteHelp && !activeHelpTopic.empty()) {
        activeHelpTopic.clear();
        Input->SetText("?");
      } else if (auto cb = OnDismiss) {
        cb();
      }
      return widgets::EventHandled;
    case tui::KeyUp:
      // Up and Down wrap around at the ends. With an empty list both leave Selected at 0.
      if (Selected > 0)
        --Selected;
      else if (!Items.empty())
        Selected = count(Items) - 1;
      notifySelectionChange();
      return widgets::EventHandled;
    case tui::KeyDown:
      if (Selected < count(Items) - 1)
        ++Selected;
      else
        Selected = 0;
      notifySelectionChange();
      return widgets::EventHandled;
    default:
      break;
  }
  // In an untouched command prompt "?" replaces the ">" and so switches to help. After ">a" it is
  // typed like any other character.
  if (k.key == tui::KeyRune && k.text == "?" && k.mod == tui::ModNone && mode == paletteCommands &&
      Input->Text() == ">") {
    Input->SetText("?");
    return widgets::EventHandled;
  }
  // Other keys edit the text, and the list follows through the input's change callback.
  Input->HandleEvent(k);
  return widgets::EventHandled;
}

EventResult SelectDialogWidget::handleMouse(const tui::MouseEvent& m) {
  if (showScroll) {
    auto [top, taken] = scrollbar.HandleEvent(m);
    if (taken) {
      scrollOffset = top;
      // The selection is pulled into the visible rows, since Render() would otherwise scroll back
      // to it. With 10 rows and the top at 5, a selection of 2 becomes 5 and one of 20 becomes 14.
      if (top > Selected) {
        Selected = top;
      } else if (visibleItems > 0 && Selected >= top + visibleItems) {
        Selected = std::min(top + visibleItems - 1, count(Items) - 1);
      }
      notifySelectionChange();
      return scrollbar.IsDragging() ? widgets::EventCapture : widgets::EventHandled;
    }
    // During a drag, events the scrollbar didn't take still keep the capture and don't reach the
    // rows.
    if (scrollbar.IsDragging()) return widgets::EventCapture;
  }
  // The wheel moves the selection, not just the view, and unlike the arrow keys it stops at the
  // ends.
  if (m.buttons & tui::WheelUp) {
    if (Selected > 0) {
      --Selected;
      notifySelectionChange();
    }
    return widgets::EventHandled;
  }
  if (m.buttons & tui::WheelDown) {
    if (Selected < count(Items) - 1) {
      ++Selected;
      notifySelectionChange();
    }
    return widgets::EventHandled;
  }
  if (!(m.buttons & tui::ButtonPrimary)) return widgets::EventHandled;
  // A press outside the box dismisses the dialog; the box is in screen coordinates, like the
  // event.
  if (m.x < boxX || m.x >= boxX + boxW || m.y < boxY || m.y >= boxY + boxH) {
    if (auto cb = OnDismiss) cb();
    return widgets::EventHandled;
  }
  if (m.y == inputY) return Input->HandleEvent(m);
  // The border, the input and the separator come before the list, so y = boxY + 3 is row 0, to
  // which the scroll offset is added.
  int64_t row = m.y - boxY - 3;
  if (row >= 0 && row < visibleItems) {
    int64_t index = row + scrollOffset;
    if (index < count(Items)) {
      Selected = index;
      activateItem(index);
    }
  }
  return widgets::EventHandled;
}

widgets::CursorPos SelectDialogWidget::CursorPosition() { return Input->CursorPosition(); }

bool SelectDialogWidget::OwnsPointerCapture() { return Input->OwnsPointerCapture() || scrollbar.IsDragging(); }

bool SelectDialogWidget::CancelPointerCapture() { return Input->CancelPointerCapture(); }

SelectDialogWidget::layout SelectDialogWidget::calculateLayout(int64_t W, int64_t H) const {
  layout l;
  // Takes 60% of the width, held between 40 and 60, then leaves a margin of 4 if the screen is
  // narrow. A width of 80 gives 48 at x = 16; a width of 30 gives 26 at x = 2.
  l.w = std::clamp<int64_t>(W * 6 / 10, 40, 60);
  l.w = std::min(l.w, std::max<int64_t>(W - 4, 1));
  int64_t frame = 0;
  if (mode == paletteLine) {
    l.h = 3;
  } else {
    int64_t n = count(Items);
    // The loading and the no-match messages need one row of their own, though Items may be empty.
    if (mode == paletteFiles && filesLoading) n = 1;
    if (mode == paletteHelp && !helpQuery.empty() && Items.empty()) n = 1;
    // Two borders, the input and the separator make 4 rows; help adds a second separator and a
    // footer.
    frame = mode == paletteHelp ? 6 : 4;
    l.h = frame + std::min(n, kMaxRows);
  }
  // The box starts at row 2 and so ends at the screen's bottom at the latest. With 25 commands, a
  // height of 20 gives a box of 14 with 10 rows, and a height of 10 gives a box of 8 with 4 rows.
  l.h = std::min(l.h, H - 2);
  l.x = (W - l.w) / 2;
  l.y = 2;
  l.rows = mode == paletteLine ? 0 : std::max<int64_t>(l.h - frame, 0);
  return l;
}

void SelectDialogWidget::Render(widgets::Surface& s) {
  const auto [W, H] = s.Size();
  const auto origin = s.Origin();
  const layout l = calculateLayout(W, H);
  const auto [x, y, w, h, rows] = l;
  // Stored in screen coordinates for the mouse handling, while the drawing below uses the
  // surface's own.
  boxX = x + origin.X;
  boxY = y + origin.Y;
  boxW = w;
  boxH = std::max<int64_t>(h, 0);
  visibleItems = rows;
  // Cleared before the early returns, so the mouse handling ignores a scrollbar that this frame
  // doesn't draw.
  showScroll = false;
  if (w < 3 || h < 3) return;

  const term::BorderSet& b = Borders ? *Borders : term::DoubleBorderSet;
  s.DrawBorder(x, y, w, h, b, kDialogBorder);
  s.ClearRect(x + 1, y + 1, w - 2, h - 2, kDialogClear);
  renderPanelInput(s, *Input, x + 1, y + 1, w - 2);
  inputX = x + 1 + origin.X;
  inputY = y + 1 + origin.Y;
  if (mode == paletteLine || h < 4) return;

  std::string line;
  for (int64_t i = 0; i < w - 2; ++i) base::AppendRune(line, static_cast<int32_t>(b.Horizontal));
  auto separator = [&s, &line, x = x, w = w](int64_t row) {
    s.DrawText(x + 1, row, line, x + w - 1, kDialogBorder);
  };
  separator(y + 2);

  if (visibleItems > 0) {
    // Scrolls no further than needed to show the selection: with 10 rows and the offset at 0,
    // selecting item 12 moves the offset to 3.
    if (scrollOffset > Selected) scrollOffset = Selected;
    if (Selected >= scrollOffset + visibleItems) scrollOffset = Selected - visibleItems + 1;
  }
  scrollOffset = std::max<int64_t>(scrollOffset, 0);
  showScroll = count(Items) > visibleItems;
  // The column just past the rows' last one; a scrollbar takes one column from them.
  const int64_t right = showScroll ? x + w - 2 : x + w - 1;
  for (int64_t i = 0; i < visibleItems && scrollOffset + i < count(Items); ++i) {
    const int64_t index = scrollOffset + i;
    const bool selected = index == Selected;
    const int64_t row = y + 3 + i;
    s.ClearRect(x + 1, row, right - x - 1, 1, selected ? kDialogSelected : kDialogItem);
    renderItemRow(s, Items[index], x, row, right, selected);
  }
  if (visibleItems > 0 && right - 1 > x + 2) {
    if (mode == paletteFiles && filesLoading) {
      s.DrawText(x + 2, y + 3, i18n::Text("general.loading"), right - 1, kDialogMuted);
    } else if (mode == paletteHelp && !helpQuery.empty() && Items.empty()) {
      std::string text = i18n::Format("selectdialog.noHelpEntriesMatch", {{"query", base::Quote(helpQuery)}});
      s.DrawText(x + 2, y + 3, text, right - 1, kDialogMuted);
    }
  }
  if (showScroll) {
    // The scrollbar keeps its screen position for mouse events but is drawn at the surface's own
    // coordinates.
    scrollbar.X = x + w - 2 + origin.X;
    scrollbar.Y = y + 3 + origin.Y;
    scrollbar.Height = visibleItems;
    scrollbar.TotalItems = count(Items);
    scrollbar.TopItem = scrollOffset;
    scrollbar.Render(s, x + w - 2, y + 3);
  }
  // On a low screen the box can be cut below 6 rows, and then the footer is left out so it doesn't
  // cover the input.
  if (mode == paletteHelp && h >= 6) {
    separator(y + h - 3);
    s.ClearRect(x + 1, y + h - 2, w - 2, 1, kDialogClear);
    std::string footer;
    if (Selected >= 0 && Selected < count(Items))
      footer = Items[Selected].Description;
    else if (!helpQuery.empty())
      footer = std::string(i18n::Text("selectdialog.tryForAllCommands"));
    if (!footer.empty() && x + w - 2 > x + 2) s.DrawText(x + 2, y + h - 2, footer, x + w - 2, kDialogMuted);
  }
}

void SelectDialogWidget::renderItemRow(widgets::Surface& s, const PaletteItem& it, int64_t x, int64_t row,
                                       int64_t right, bool selected) {
  const int64_t L = x + 2;
  const term::Style style = selected ? kDialogSelected : kDialogItem;
  const term::Style detailStyle = selected ? style : kDialogMuted;
  if (right - 1 <= L) return;
  // Here the detail is shown whole and the label gives way, ending two columns before it. With
  // right = 50 and a detail 6 wide, the detail starts at 43 and the label stops at 41. If that
  // leaves too little for the label, the ordinary layout below is used.
  if (mode == paletteHelp && it.kind == 0 && !it.Detail.empty()) {
    const int64_t d = textwidth::String(it.Detail);
    const int64_t D = right - d - 1;
    if (L + 2 < D) {
      s.DrawText(L, row, it.Label, right - d - 3, style);
      s.DrawText(D, row, it.Detail, right - 1, detailStyle);
      return;
    }
  }
  int64_t start = L;
  if (mode == paletteFiles) start = drawFileIcon(s, L, row, right - 1, Icons, it.ID, style, selected, false);
  int64_t end = start < right - 1 ? s.DrawText(start, row, it.Label, right - 1, style) : start;
  if (it.Detail.empty()) return;
  // The label goes first and the detail gets what is left, at least three columns away. With right
  // = 60 and the label ending at 40, the room is 16 and a full detail starts at 43.
  const int64_t room = right - end - 4;
  if (room <= 0) return;
  std::string detail = TruncateLeft(it.Detail, room);
  s.DrawText(right - textwidth::String(detail) - 1, row, detail, right - 1, detailStyle);
}

// Keeps the end of the text behind an ellipsis: "src/ui/main.cpp" in 9 cells becomes "…main.cpp".
// The ellipsis takes one cell itself, so max must be at least 1, which renderItemRow() sees to by
// returning when there is no room.
std::string TruncateLeft(std::string_view s, int64_t max) {
  if (textwidth::String(s) <= max) return std::string(s);
  // Walks back over whole characters; an invalid byte is one cell, as it is drawn.
  const int64_t room = max - 1;
  int64_t used = 0;
  size_t start = s.size();
  while (start > 0) {
    // Steps back over UTF-8 continuation bytes to a possible first byte, at most 4 bytes in all,
    // the longest a character can be.
    size_t i = start - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && start - i < 4) --i;
    int len = 1;
    int32_t r = base::DecodeRune(s, i, &len);
    // The decoded character must end exactly at start. A stray continuation byte after "ä" decodes
    // as the two bytes before it and fails this test.
    if (r < 0 || i + static_cast<size_t>(len) != start) {
      // Not a character ending here: the last byte alone is one invalid byte.
      i = start - 1;
      r = -1;
    }
    int64_t cw = r < 0 ? 1 : textwidth::Rune(static_cast<char32_t>(r));
    // A character two cells wide with one cell left ends the walk, so the result can be one cell
    // narrower than max.
    if (used + cw > room) break;
    used += cw;
    start = i;
  }
  return "\u2026" + std::string(s.substr(start));
}

}  // namespace zuv::ui
