// The explorer's filter box: hidden, it hands everything to the tree; opened with "/",
// a one-row field and a rule sit above the tree, and after a pause in typing the tree
// narrows to the loaded rows whose label holds the text in any letter case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "asynctask/task.h"
#include "widgets/base_widget.h"
#include "widgets/input.h"
#include "widgets/tree.h"
#include "widgets/widget.h"

namespace zuv::ui {

class ExplorerSearchWidget : public widgets::BaseWidget,
                             public widgets::FocusableWidget,
                             public widgets::CursorPositioner,
                             public widgets::PointerShaper,
                             public widgets::PointerCaptureOwner,
                             public widgets::PointerCaptureCanceler,
                             public widgets::PointerInteractionInvalidator,
                             public widgets::PointerCaptureInvalidationSetter,
                             public std::enable_shared_from_this<ExplorerSearchWidget> {
 public:
  std::shared_ptr<widgets::TreeWidget> Tree;
  std::shared_ptr<widgets::InputWidget> Input;
  // The pause before typed text filters; none applies each keystroke at once. Its
  // work is empty: the filter itself runs where the delivery runs (the UI loop).
  std::shared_ptr<asynctask::Task<bool>> Debounce;

  int64_t Height() override { return 0; }
  int64_t Width() override { return 0; }
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override;
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;

  // The field while it is shown and taking keys, else null.
  std::shared_ptr<widgets::InputWidget> FocusedInput() const;
  widgets::CursorPos CursorPosition() override;

  bool OwnsPointerCapture() override;
  bool CancelPointerCapture() override;
  bool InvalidatePointerInteraction() override { return CancelPointerCapture(); }
  void SetPointerCaptureInvalidated(std::function<void()> cb) override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;

  // Opens the field with the keys going to it, as "/" does.
  void ShowSearch();
  // Closes the field and drops the filter (also the field's close button).
  void HideSearch();
  bool Visible() const { return visible; }
  bool Editing() const { return editing; }
  // The filter in force, lower-cased; empty for none.
  const std::string& Query() const { return query; }

  // The field's change hook: applies text after the debounce pause (empty text at once).
  void scheduleFilter(const std::string& text);

 private:
  friend std::shared_ptr<ExplorerSearchWidget> NewExplorerSearchWidget(std::shared_ptr<widgets::TreeWidget>,
                                                                       const std::string&);

  void applyFilter(const std::string& text);
  void flushFilter();
  bool matches(const widgets::TreeNode& n) const;
  void selectMatch(int64_t start, int step);
  void refocus() { SetFocused(focused); }

  std::string query;
  bool visible = false;
  bool editing = false;
  bool focused = false;
  bool primaryHeld = false;
  std::string emptyText;
  std::string iconMode;
  std::string heldSelection;
};

// Wraps tree with a hidden, unfocused filter box; icons picks the close button's glyph.
std::shared_ptr<ExplorerSearchWidget> NewExplorerSearchWidget(std::shared_ptr<widgets::TreeWidget> tree,
                                                              const std::string& icons);

}  // namespace zuv::ui
