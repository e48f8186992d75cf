/*
 * Paints two lists of source places and turns a chosen row into an OnNavigate call. The problems
 * list leaves selection and keys to a tree: SetItems keeps the data and builds one node per item,
 * and the tree calls back with a row index that is looked up in Items, so both must keep the same
 * order. The references list has no tree; events change its own selected and scrollTop, and Render
 * brings them back into range. Positions stay 0-based in the data and in OnNavigate and gain one
 * for display.
 */
#include "ui/panels/lists.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "base/filepath.h"
#include "i18n/i18n.h"

namespace zuv::ui {

namespace {
constexpr term::Style kSelected = 5;
constexpr term::Style kMuted = 58;
constexpr term::Style kDanger = 61;
constexpr term::Style kWarning = 62;

// The severity letter and its style; anything unknown counts as an error.
std::pair<const char*, term::Style> severityMark(DiagnosticSeverity s) {
  switch (static_cast<int>(s)) {
    case 2:
      return {"W", kWarning};
    case 3:
      return {"I", kMuted};
    case 4:
      return {"H", kMuted};
    default:
      return {"E", kDanger};
  }
}

// A row holds one line: servers send messages of several lines (a note, a fix), and a
// line break or tab drawn as such would show as a replacement mark.
std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      // A run of breaks or tabs only sets a flag, so it becomes one space, and a run at the start
      // or end leaves nothing: "a\n\nb\r\n" gives "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}
}  // namespace

ProblemsWidget::ProblemsWidget() {
  widgets::TreeConfig c;
  c.Indent = -1;
  c.EmptyText = i18n::Text("problems.noProblemsDetected");
  // The tree lives inside this widget, so its callbacks may point back at it.
  c.OnCommand = [this](const std::string& command, const widgets::TreeNodePtr&) { onCommand(command); };
  c.RenderItem = [this](widgets::Surface& s, const widgets::TreeNodePtr&, int64_t i, int64_t y, int64_t w, bool sel) {
    renderLine(s, i, y, w, sel);
  };
  tree_ = widgets::NewTreeWidget(std::move(c));
}

std::shared_ptr<ProblemsWidget> NewProblemsWidget() { return std::make_shared<ProblemsWidget>(); }

void ProblemsWidget::SetItems(std::vector<ProblemItem> items) {
  Items = std::move(items);
  std::vector<widgets::TreeNodePtr> rows;
  rows.reserve(Items.size());
  for (const auto& p : Items) {
    auto n = std::make_shared<widgets::TreeNode>();
    // Two problems at one place get the same ID; activation goes by row index, so each still opens
    // from its own item.
    n->ID = fmt::format("{}:{}:{}", p.File, p.Line, p.Col);
    n->Label = p.Message;
    rows.push_back(std::move(n));
  }
  tree_->SetItems(std::move(rows));
}

void ProblemsWidget::SetFocused(bool f) {
  tree_->SetFocused(f);
  if (f && tree_->Config.OnFocus) tree_->Config.OnFocus();
}

void ProblemsWidget::onCommand(const std::string& command) {
  if (command != "activate") return;
  int64_t i = tree_->SelectedIndex();
  if (i < 0 || static_cast<size_t>(i) >= Items.size() || !OnNavigate) return;
  const auto& p = Items[static_cast<size_t>(i)];
  OnNavigate(p.File, p.Line, p.Col);
}

void ProblemsWidget::renderLine(widgets::Surface& s, int64_t index, int64_t y, int64_t width, bool selected) {
  if (index < 0 || static_cast<size_t>(index) >= Items.size()) return;
  const auto& p = Items[static_cast<size_t>(index)];
  term::Style row = selected ? kSelected : 0;
  s.ClearRect(0, y, width, 1, row);
  auto [letter, style] = severityMark(p.Severity);
  s.DrawText(1, y, letter, width, style);
  int64_t x = s.DrawText(3, y, fmt::format("{}:{}", base::Base(p.File), p.Line + 1), width, row);
  // x is the column after the location. For main.c:12 it is 12, so the message starts at 13 and is
  // left out when the width is 13 or less.
  if (x + 1 < width) s.DrawText(x + 1, y, oneLine(p.Message), width, selected ? row : kMuted);
}

void ReferencesWidget::Render(widgets::Surface& s) {
  auto [w, h] = s.Size();
  if (Items.empty()) {
    s.DrawText(1, 0, i18n::Text("references.noReferences"), w, kMuted);
    return;
  }
  const auto count = static_cast<int64_t>(Items.size());
  // Items is public and may have shrunk since the last draw. The clamp needs count to be at least
  // 1, which the early return ensures.
  selected = std::clamp<int64_t>(selected, 0, count - 1);
  if (scrollTop > selected) scrollTop = selected;
  // Scrolls just far enough to make the selection the bottom row: with selected 4, scrollTop 0 and
  // h 2, scrollTop becomes 3.
  if (selected >= scrollTop + h) scrollTop = selected - h + 1;
  scrollTop = std::max<int64_t>(scrollTop, 0);
  for (int64_t y = 0; y < h && scrollTop + y < count; ++y) {
    int64_t i = scrollTop + y;
    const auto& r = Items[static_cast<size_t>(i)];
    term::Style row = i == selected ? kSelected : 0;
    s.ClearRect(0, y, w, 1, row);
    int64_t x = s.DrawText(1, y, fmt::format("{}:{}:{}", base::Base(r.File), r.Line + 1, r.Col + 1), w, row);
    if (x + 1 < w - 1) s.DrawText(x + 1, y, r.Text, w - 1, i == selected ? row : kMuted);
  }
}

void ReferencesWidget::navigate(int64_t index) {
  if (index < 0 || static_cast<size_t>(index) >= Items.size() || !OnNavigate) return;
  const auto& r = Items[static_cast<size_t>(index)];
  OnNavigate(r.File, r.Line, r.Col);
}

widgets::EventResult ReferencesWidget::HandleEvent(const tui::Event& ev) {
  const auto count = static_cast<int64_t>(Items.size());
  if (const auto* m = std::get_if<tui::MouseEvent>(&ev)) {
    if (m->buttons & tui::ButtonPrimary) {
      // With rect.Y 10, y 11 and scrollTop 0 this gives item 1. A click above the rect needs its
      // own test, since in a scrolled list the sum could still be a valid index.
      int64_t i = m->y - rect.Y + scrollTop;
      if (m->y < rect.Y || i >= count) return widgets::EventNotHandled;
      selected = i;
      navigate(i);
      return widgets::EventHandled;
    }
    if (m->buttons & tui::WheelUp) {
      scrollTop = std::max<int64_t>(scrollTop - 1, 0);
      return widgets::EventHandled;
    }
    if (m->buttons & tui::WheelDown) {
      if (scrollTop < count - 1) scrollTop++;
      return widgets::EventHandled;
    }
    return widgets::EventNotHandled;
  }
  const auto* k = std::get_if<tui::KeyEvent>(&ev);
  if (!k) return widgets::EventNotHandled;
  switch (k->key) {
    case tui::KeyEnter:
      // Enter counts as handled even when navigate finds no item or no callback.
      navigate(selected);
      return widgets::EventHandled;
    case tui::KeyUp:
      selected = std::max<int64_t>(selected - 1, 0);
      return widgets::EventHandled;
    case tui::KeyDown:
      if (selected < count - 1) selected++;
      return widgets::EventHandled;
    default:
      return widgets::EventNotHandled;
  }
}

}  // namespace zuv::ui
