// The command line: a framed one-line prompt across the bottom of its area, shown for a
// plugin with a prompt and callbacks. It never closes itself: OnSubmit and OnCancel
// decide.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "term/style.h"
#include "ui/surface/base.h"
#include "widgets/input.h"

namespace zuv::ui {

class CommandLineWidget : public BaseWidget,
                          public widgets::FocusableWidget,
                          public widgets::CursorPositioner,
                          public widgets::ControlModifiersHolder {
 public:
  std::string Prefix;
  std::optional<term::BorderSet> Borders;  // none: the single-line set
  std::function<void(const std::string&)> OnChange;
  std::function<void(const std::string&)> OnSubmit;
  std::function<void()> OnCancel;
  // Sees every key first; true consumes it.
  std::function<bool(const tui::KeyEvent&)> OnKey;

  explicit CommandLineWidget(std::string prefix);

  bool Focusable() override { return true; }
  bool IsFocused() override { return input_->IsFocused(); }
  void SetFocused(bool f) override;
  int64_t Height() override { return 3; }
  widgets::CursorPos CursorPosition() override;
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  void SetControlModifiers(std::shared_ptr<const uint16_t> mask) override {
    input_->SetControlModifiers(mask);
  }

  widgets::InputWidget& Input() { return *input_; }
  bool LaidOut() const { return laidOut_; }

 private:
  widgets::EventResult handleKey(const tui::KeyEvent& k);

  std::shared_ptr<widgets::InputWidget> input_;
  int64_t boxX_ = 0, boxY_ = 0, boxW_ = 0;
  bool laidOut_ = false;
  bool fieldShown_ = false;  // a frame 4 columns wide has no room for the field
};

// An empty prefix shows ":".
std::shared_ptr<CommandLineWidget> NewCommandLineWidget(const std::string& prefix);

}  // namespace zuv::ui
