// The replace bar: the find bar grown by a replacement row. It finds through its host
// as the find bar does and asks the host to replace the current hit or every hit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/style.h"
#include "ui/pane/search_options.h"
#include "ui/panels/find_bar.h"
#include "ui/surface/base.h"
#include "widgets/input.h"

namespace zuv::ui {

class ReplaceBarWidget : public BaseWidget,
                         public widgets::FocusableWidget,
                         public widgets::CursorPositioner,
                         public widgets::PointerCaptureOwner,
                         public widgets::PointerCaptureCanceler,
                         public widgets::ControlModifiersHolder {
 public:
  std::shared_ptr<widgets::InputWidget> SearchInput;
  // Editing it never searches.
  std::shared_ptr<widgets::InputWidget> ReplaceInput;
  HitList Matches;
  int64_t Current = 0;
  SearchOptions Options;
  std::optional<term::BorderSet> Borders;
  FindHits OnSearch;
  ShowHit OnNavigate;
  std::function<void(const FindMatch& m, const std::string& replacement)> OnReplace;
  std::function<void(const std::string& query, const std::string& replacement, const SearchOptions& opts)>
      OnReplaceAll;
  std::function<void()> OnDismiss;
  // Set when there is a find bar to switch to; shows the toggle at the left edge.
  std::function<void()> OnToggleFind;
  int64_t focusRow = 0;  // 0: the search row has the keys, 1: the replace row
  findBarLayout layout;

  ReplaceBarWidget();

  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool f) override;
  void Focus() { SetFocused(true); }
  std::shared_ptr<widgets::InputWidget> FocusedInput();
  widgets::CursorPos CursorPosition() override;
  std::string Query() const { return SearchInput->Text(); }
  int64_t CurrentMatch() const { return Current; }
  // Searches again without moving the editor; the current index is kept in range.
  void Refresh();
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool CancelPointerCapture() override;
  bool OwnsPointerCapture() override;
  void SetControlModifiers(std::shared_ptr<const uint16_t> mask) override;

  // Searches and moves to the current hit; the callers decide whether Current resets.
  void search();
  void step(bool forward);
  void replaceCurrent();
  void replaceAll();
  void toggleOption(bool regex);

 private:
  void syncMarks();
  void syncInputFocus();
  widgets::EventResult handleKey(const tui::KeyEvent& k);
  widgets::EventResult handleMouse(const tui::Event& ev, const tui::MouseEvent& m);

  bool focused_ = true;
};

std::shared_ptr<ReplaceBarWidget> NewReplaceBarWidget();

}  // namespace zuv::ui
