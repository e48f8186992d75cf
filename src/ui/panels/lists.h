// The bottom panel's diagnostics list: one row per problem (severity letter, file and
// line, message) on the toolkit's tree; activating a row asks the host to go there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/panels/list_items.h"
#include "ui/surface/base.h"
#include "widgets/tree.h"
#include "widgets/widget.h"

namespace zuv::ui {

class ProblemsWidget : public BaseWidget, public widgets::FocusableWidget, public widgets::PointerShaper {
 public:
  ProblemsWidget();

  // In the host's order; the list does not sort.
  std::vector<ProblemItem> Items;
  // File, 0-based line and column.
  std::function<void(const std::string& file, int64_t line, int64_t col)> OnNavigate;

  // Keeps the items and rebuilds the rows.
  void SetItems(std::vector<ProblemItem> items);

  bool Focusable() override { return true; }
  void SetFocused(bool f) override;
  bool IsFocused() override { return tree_->IsFocused(); }
  widgets::Rect GetRect() const override { return tree_->GetRect(); }
  void SetRect(widgets::Rect r) override { tree_->SetRect(r); }
  int64_t Height() override { return 0; }
  int64_t Width() override { return 0; }
  void Render(widgets::Surface& s) override { tree_->Render(s); }
  widgets::EventResult HandleEvent(const tui::Event& ev) override { return tree_->HandleEvent(ev); }
  std::string PointerShapeAt(int64_t x, int64_t y) override { return tree_ ? tree_->PointerShapeAt(x, y) : ""; }

  widgets::TreeWidget& Tree() { return *tree_; }

 private:
  void renderLine(widgets::Surface& s, int64_t index, int64_t y, int64_t width, bool selected);
  void onCommand(const std::string& command);

  std::shared_ptr<widgets::TreeWidget> tree_;
};

std::shared_ptr<ProblemsWidget> NewProblemsWidget();

// The results of a find-references request, drawn row by row; a click or Enter on a
// row asks the host to go there at once.
class ReferencesWidget : public BaseWidget, public widgets::FocusableWidget {
 public:
  std::vector<ReferenceItem> Items;
  int64_t selected = 0;
  int64_t scrollTop = 0;
  std::function<void(const std::string& file, int64_t line, int64_t col)> OnNavigate;

  bool Focusable() override { return true; }
  void SetFocused(bool f) override { focused_ = f; }
  bool IsFocused() override { return focused_; }
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;

 private:
  void navigate(int64_t index);
  bool focused_ = false;
};

}  // namespace zuv::ui
