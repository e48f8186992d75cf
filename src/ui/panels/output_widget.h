// The Output panel's view: a bounded, scrolling log of timestamped lines from the
// program and its plugins, following the newest line until the user scrolls away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/surface/base.h"
#include "widgets/tree.h"
#include "widgets/widget.h"

namespace zuv::ui {

struct OutputLine {
  std::string Time;        // display text, made by the writer
  std::string PluginName;  // the source
  std::string Level;       // "info", "warn" or "error"; anything else shows as "info"
  std::string Message;
};

class OutputWidget : public BaseWidget, public widgets::FocusableWidget, public widgets::ControlModifiersHolder {
 public:
  // Kept lines: past kMaxLines the list is cut to the newest kKeepLines, so trimming
  // (which rebuilds the rows) happens once every few hundred lines.
  static constexpr size_t kMaxLines = 5000;
  static constexpr size_t kKeepLines = 4500;

  OutputWidget();

  std::shared_ptr<const uint16_t> ControlModifiers;
  std::vector<OutputLine> Lines;

  void AddLine(OutputLine line);
  // Empties the list and follows the next line; row ids keep counting.
  void Clear();
  // Puts "time [source] message" of the selected line on the clipboard; false when no
  // line is selected.
  bool CopySelected();

  bool Focusable() override { return true; }
  void SetFocused(bool f) override;
  bool IsFocused() override { return tree_->IsFocused(); }
  widgets::Rect GetRect() const override { return tree_->GetRect(); }
  void SetRect(widgets::Rect r) override { tree_->SetRect(r); }
  void Render(widgets::Surface& s) override { tree_->Render(s); }
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  void SetControlModifiers(std::shared_ptr<const uint16_t> mask) override { ControlModifiers = std::move(mask); }

  bool AutoScroll() const { return autoScroll_; }
  widgets::TreeWidget& Tree() { return *tree_; }

 private:
  void renderItem(widgets::Surface& s, int64_t index, int64_t y, int64_t width, bool selected);

  std::vector<widgets::TreeNodePtr> nodes_;
  uint64_t seq_ = 0;
  bool autoScroll_ = true;
  std::shared_ptr<widgets::TreeWidget> tree_;
};

std::shared_ptr<OutputWidget> NewOutputWidget();

}  // namespace zuv::ui
