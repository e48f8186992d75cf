/*
 * Keeps a bounded log and shows it through a tree. Lines, nodes_ and the tree's rows run in
 * parallel: AddLine, Clear and the trim change them together, because painting and copying look a
 * line up by row index. autoScroll_ decides whether a new line takes the selection, and
 * HandleEvent updates it when the user moves the selection.
 */
#include "ui/panels/output_widget.h"

#include <fmt/format.h>

#include "core/clipboard/clipboard.h"
#include "i18n/i18n.h"
#include "term/keys.h"

namespace zuv::ui {

namespace {
constexpr term::Style kOutputSelected = 5;
constexpr term::Style kOutputMuted = 58;
constexpr term::Style kOutputDanger = 61;
constexpr term::Style kOutputWarning = 62;
}  // namespace

OutputWidget::OutputWidget() {
  widgets::TreeConfig c;
  c.Indent = -1;
  c.EmptyText = i18n::Text("output.noOutput");
  // The tree lives inside this widget, so the painter may point back at it.
  c.RenderItem = [this](widgets::Surface& s, const widgets::TreeNodePtr&, int64_t i, int64_t y, int64_t w, bool sel) {
    renderItem(s, i, y, w, sel);
  };
  tree_ = widgets::NewTreeWidget(std::move(c));
}

std::shared_ptr<OutputWidget> NewOutputWidget() { return std::make_shared<OutputWidget>(); }

void OutputWidget::AddLine(OutputLine line) {
  Lines.push_back(std::move(line));
  auto node = std::make_shared<widgets::TreeNode>();
  // The ID comes from a running counter, not the index, so trimming does not make a later line
  // reuse an ID.
  node->ID = fmt::format("output-{}", seq_);
  // The parameter has been moved from, so the text is read from its new home.
  node->Label = Lines.back().Message;
  nodes_.push_back(node);
  seq_++;
  if (Lines.size() > kMaxLines) {
    // At 5001 lines this drops 501 and keeps 4500. The new node is already in nodes_, so SetItems
    // covers it and AppendItem belongs to the other branch alone.
    size_t drop = Lines.size() - kKeepLines;
    Lines = std::vector<OutputLine>(std::make_move_iterator(Lines.begin() + static_cast<ptrdiff_t>(drop)),
                                    std::make_move_iterator(Lines.end()));
    nodes_ = std::vector<widgets::TreeNodePtr>(nodes_.begin() + static_cast<ptrdiff_t>(drop), nodes_.end());
    tree_->SetItems(nodes_);
  } else {
    tree_->AppendItem(node);
  }
  if (autoScroll_) tree_->SetSelectedIndex(tree_->ItemCount() - 1);
}

void OutputWidget::Clear() {
  Lines.clear();
  nodes_.clear();
  tree_->SetItems({});
  autoScroll_ = true;
}

bool OutputWidget::CopySelected() {
  int64_t i = tree_->SelectedIndex();
  if (i < 0 || static_cast<size_t>(i) >= Lines.size() || tree_->ItemCount() == 0) return false;
  const auto& l = Lines[static_cast<size_t>(i)];
  clipboard::Set(fmt::format("{} [{}] {}", l.Time, l.PluginName, l.Message));
  return true;
}

void OutputWidget::SetFocused(bool f) {
  tree_->SetFocused(f);
  if (f && tree_->Config.OnFocus) tree_->Config.OnFocus();
}

widgets::EventResult OutputWidget::HandleEvent(const tui::Event& ev) {
  if (const auto* k = std::get_if<tui::KeyEvent>(&ev)) {
    // When there is nothing to copy, the key goes on to the tree.
    if (term::ControlKeyMatches(*k, 'C', ControlModifiers.get()) && CopySelected()) return widgets::EventHandled;
  }
  // Following changes only if the selection moved: with ten rows, going from 9 to 8 stops it and
  // returning to 9 resumes it.
  int64_t before = tree_->SelectedIndex();
  auto r = tree_->HandleEvent(ev);
  if (r != widgets::EventNotHandled && tree_->SelectedIndex() != before)
    autoScroll_ = tree_->SelectedIndex() == tree_->ItemCount() - 1;
  return r;
}

void OutputWidget::renderItem(widgets::Surface& s, int64_t index, int64_t y, int64_t width, bool selected) {
  if (index < 0 || static_cast<size_t>(index) >= Lines.size()) return;
  const auto& l = Lines[static_cast<size_t>(index)];
  term::Style row = selected ? kOutputSelected : 0;
  s.ClearRect(0, y, width, 1, row);
  term::Style prefix = row, msg = row;
  if (!selected) {
    prefix = kOutputMuted;
    msg = l.Level == "warn" ? kOutputWarning : l.Level == "error" ? kOutputDanger : 0;
  }
  int64_t x = s.DrawText(1, y, fmt::format("{} [{}]", l.Time, l.PluginName), width, prefix);
  s.DrawText(x + 1, y, l.Message, width, msg);
}

}  // namespace zuv::ui
