/*
 * Places a text field above a tree and narrows the tree to the rows whose label holds the text.
 * HandleEvent sends each event to the field or the tree by the flags visible and editing. A change
 * of the field's text runs its hook into scheduleFilter and, after the pause, into applyFilter,
 * which sets the query, the tree's filter and the selection in that order. Enter and the arrows
 * flush a waiting text first, so they act on what was typed. Changes of the two flags are followed
 * by refocus, because the field's focus is derived from them.
 */
#include "ui/panels/explorer_search.h"

#include <algorithm>
#include <utility>

#include "config/text.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "term/keys.h"
#include "ui/panels/panel_input.h"
#include "widgets/button.h"
#include "widgets/surface.h"

namespace zuv::ui {
namespace {

// The close button shows one character of the icon.
std::string closeGlyph(const std::string& icon) {
  // The cut is made on decoded characters, not bytes, so a multi-byte glyph stays whole; an empty
  // icon gives an empty label.
  std::u32string rs = widgets::DecodeRunes(icon);
  return rs.empty() ? std::string() : widgets::EncodeRunes(rs.substr(0, 1));
}

}  // namespace

std::shared_ptr<ExplorerSearchWidget> NewExplorerSearchWidget(std::shared_ptr<widgets::TreeWidget> tree,
                                                              const std::string& icons) {
  auto w = std::make_shared<ExplorerSearchWidget>();
  w->Input = newPanelInput();
  w->Tree = std::move(tree);
  w->iconMode = icons;
  // A filter replaces the tree's own empty text while it is in force, so the original is kept here
  // for applyFilter to put back. The tree must not be null.
  w->emptyText = w->Tree->Config.EmptyText;
  w->Input->Config.Placeholder = std::string(i18n::Text("explorer.searchInFolders"));
  // The field lives inside the widget: its hooks must not keep the widget alive.
  std::weak_ptr<ExplorerSearchWidget> weak = w;
  w->Input->Config.OnChange = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->scheduleFilter(text);
  };
  w->Input->Actions.push_back({.Label = closeGlyph(icons::Get("close", icons)), .OnClick = [weak] {
                                 if (auto self = weak.lock()) self->HideSearch();
                               }});
  w->SetFocused(false);
  return w;
}

void ExplorerSearchWidget::SetFocused(bool f) {
  focused = f;
  // The field needs all three conditions, while the tree below follows f alone: during editing
  // both hold the focus, and HandleEvent decides which one gets a key.
  const bool field = f && visible && editing;
  Input->SetFocused(field);
  if (!field) Input->CancelPointerCapture();
  Tree->SetFocused(f);
}

std::shared_ptr<widgets::InputWidget> ExplorerSearchWidget::FocusedInput() const {
  return visible && editing ? Input : nullptr;
}

widgets::CursorPos ExplorerSearchWidget::CursorPosition() {
  if (!FocusedInput()) return {};
  return Input->CursorPosition();
}

bool ExplorerSearchWidget::OwnsPointerCapture() { return Input->OwnsPointerCapture() || Tree->OwnsPointerCapture(); }

bool ExplorerSearchWidget::CancelPointerCapture() {
  // Both calls run before the results are joined; written as one "||" expression, a capture held
  // by the field would leave the tree's in place.
  const bool field = Input->CancelPointerCapture();
  const bool tree = Tree->CancelPointerCapture();
  return field || tree;
}

void ExplorerSearchWidget::SetPointerCaptureInvalidated(std::function<void()> cb) {
  Input->SetPointerCaptureInvalidated(cb);
  Tree->SetPointerCaptureInvalidated(std::move(cb));
}

std::string ExplorerSearchWidget::PointerShapeAt(int64_t x, int64_t y) {
  if (visible)
    if (std::string shape = Input->PointerShapeAt(x, y); !shape.empty()) return shape;
  return Tree->PointerShapeAt(x, y);
}

void ExplorerSearchWidget::ShowSearch() {
  visible = editing = true;
  refocus();
}

void ExplorerSearchWidget::HideSearch() {
  CancelPointerCapture();
  // The change hook clears the filter at once.
  Input->SetText("");
  visible = editing = false;
  refocus();
}

void ExplorerSearchWidget::scheduleFilter(const std::string& text) {
  if (!Debounce) {
    applyFilter(text);
    return;
  }
  if (text.empty()) {
    // Without the stop a waiting text would still arrive: "ma" typed and cleared within the pause
    // would filter the tree again after the clearing.
    Debounce->Stop();
    applyFilter(text);
    return;
  }
  std::weak_ptr<ExplorerSearchWidget> weak = weak_from_this();
  // The text is captured as it was at this keystroke. A delivery that carries an error, or comes
  // after the widget is gone, changes nothing.
  Debounce->Schedule([](const base::Context&) -> base::Result<bool> { return true; },
                     [weak, text](bool, base::Error err) {
                       auto self = weak.lock();
                       if (self && !err) self->applyFilter(text);
                     });
}

bool ExplorerSearchWidget::matches(const widgets::TreeNode& n) const {
  return config::ToLower(n.Label).find(query) != std::string::npos;
}

void ExplorerSearchWidget::applyFilter(const std::string& text) {
  // Set before SetFilter, because the filter reads the query through matches() and keeps no copy
  // of it.
  query = config::ToLower(text);
  // An empty result shows no row to select; the selection before it comes back after.
  if (auto sel = Tree->Selected()) heldSelection = sel->ID;
  if (query.empty()) {
    Tree->Config.EmptyText = emptyText;
    Tree->SetFilter(nullptr);
    Tree->SelectByID(heldSelection);
    return;
  }
  Tree->Config.EmptyText = std::string(i18n::Text("search.noResults"));
  // The tree may outlive this widget; the test reads the query through a weak handle.
  std::weak_ptr<const ExplorerSearchWidget> weak = weak_from_this();
  Tree->SetFilter([weak](const widgets::TreeNode& n) {
    auto self = weak.lock();
    return self && self->matches(n);
  });
  Tree->SelectByID(heldSelection);
  // A selected row that still matches keeps the selection. An ancestor shown only for context does
  // not count: for "main" the rows are proj, src and main.c, and main.c is selected.
  if (auto sel = Tree->Selected(); sel && matches(*sel)) return;
  selectMatch(0, 1);
}

// Selects the first match from start on, start included, without wrapping. With "." the rows are
// proj, src, main.c, docs and Readme.md: Down from main.c starts at 3, skips docs and lands on 4;
// Down again starts at 5, past the end, and changes nothing.
void ExplorerSearchWidget::selectMatch(int64_t start, int step) {
  const auto& flat = Tree->FlatList();
  for (int64_t i = start; i >= 0 && i < static_cast<int64_t>(flat.size()); i += step) {
    if (!matches(*flat[static_cast<size_t>(i)])) continue;
    // Clamps into the list and steps off headings.
    Tree->SetSelectedIndex(i);
    return;
  }
}

void ExplorerSearchWidget::flushFilter() {
  if (Debounce) Debounce->Stop();
  std::string text = Input->Text();
  // The comparison is in lower case, as the query is stored, so a text already in force is not
  // applied a second time.
  if (config::ToLower(text) != query) applyFilter(text);
}

widgets::EventResult ExplorerSearchWidget::HandleEvent(const tui::Event& ev) {
  if (const auto* k = widgets::AsKey(ev)) {
    if (k->key == tui::KeyRune && k->mod == tui::ModNone && term::KeyRune(*k) == U'/' && !(visible && editing)) {
      ShowSearch();
      return widgets::EventHandled;
    }
    if (!visible) return Tree->HandleEvent(ev);
    switch (k->key) {
      case tui::KeyEnter:
        flushFilter();
        Tree->ActivateSelected();
        return widgets::EventHandled;
      case tui::KeyEsc:
        HideSearch();
        return widgets::EventHandled;
      case tui::KeyUp:
      case tui::KeyDown: {
        flushFilter();
        const int step = k->key == tui::KeyUp ? -1 : 1;
        selectMatch(Tree->SelectedIndex() + step, step);
        return widgets::EventHandled;
      }
      default:
        return editing ? Input->HandleEvent(ev) : Tree->HandleEvent(ev);
    }
  }
  if (std::holds_alternative<tui::PasteEvent>(ev) && visible && editing) return Input->HandleEvent(ev);
  const auto* m = widgets::AsMouse(ev);
  if (!m || !visible) return Tree->HandleEvent(ev);
  // Runs ahead of the capture checks, so primaryHeld also follows the events that return early
  // below.
  const bool press = widgets::PressEdge(*m, &primaryHeld);
  // A drag stays with the child that captured it, even when the pointer crosses into the other
  // one's rows.
  if (Tree->OwnsPointerCapture()) return Tree->HandleEvent(ev);
  if (Input->OwnsPointerCapture()) return Input->HandleEvent(ev);
  const widgets::Rect field = Input->GetRect();
  if (m->y == field.Y && m->x >= field.X && m->x < field.X + field.W) {
    if (press) {
      editing = true;
      refocus();
    }
    return Input->HandleEvent(ev);
  }
  if (press) {
    editing = false;
    refocus();
  }
  return Tree->HandleEvent(ev);
}

void ExplorerSearchWidget::Render(widgets::Surface& s) {
  // The tree gets what the field and rule leave: of 6 rows it has 4, starting at row 2; with a
  // height of 1 only the field is drawn and the tree has none.
  const widgets::Extent size = s.Size();
  int64_t top = 0;
  if (visible && size.H > 0) {
    // The application's icon mode may have changed since the field was made.
    if (!Input->Actions.empty()) Input->Actions[0].Label = closeGlyph(icons::Get("close"));
    renderPanelInput(s, *Input, 0, 0, size.W);
    top = 1;
    if (size.H > 1) {
      for (int64_t x = 0; x < size.W; ++x) s.SetCell(x, 1, widgets::StyledCell(U'\u2500', widgets::StyleBorder));
      top = 2;
    }
  }
  auto sub = s.Sub({0, top, size.W, size.H - top});
  const widgets::Point o = sub->Origin();
  const widgets::Extent area = sub->Size();
  Tree->SetRect({o.X, o.Y, area.W, area.H});
  Tree->Render(*sub);
}

}  // namespace zuv::ui
