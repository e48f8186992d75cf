// Push buttons with accelerators and five looks, check boxes, and dropdowns that ask
// their owner to open a menu below them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "widgets/base_widget.h"

namespace zuv::widgets {

inline constexpr term::Style StyleButtonItem = 88;
inline constexpr term::Style StyleButtonFocused = 89;
inline constexpr term::Style StyleButtonFilled = 90;
inline constexpr term::Style StyleButtonInverse = 91;

using ButtonVariant = int64_t;
inline constexpr ButtonVariant ButtonVariantDefault = 0;
inline constexpr ButtonVariant ButtonVariantFilled = 1;
inline constexpr ButtonVariant ButtonVariantBracketed = 2;
inline constexpr ButtonVariant ButtonVariantInverse = 3;
inline constexpr ButtonVariant ButtonVariantMuted = 4;

struct ButtonConfig {
  std::string Label{};  // "&" marks the accelerator letter
  std::string Command{};
  term::Style Style = 0;  // 0: by variant
  ButtonVariant Variant = ButtonVariantDefault;
  std::optional<BoxModel> Box{};
  std::function<void()> OnClick{};
  std::function<void(const std::string&)> OnCommand{};
};

class ButtonWidget : public BaseWidget, public FocusableWidget, public PointerShaper {
 public:
  ButtonConfig Config;
  bool Disabled = false;

  explicit ButtonWidget(ButtonConfig c);
  // Shows the text verbatim, without an accelerator.
  void SetLabel(std::string text);
  std::string_view ShownLabel() const { return label; }
  char32_t AccelRune() const { return accelRune; }

  EventResult HandleEvent(const tui::Event& ev) override;
  int64_t Height() override { return 1 + BoxOverheadH(); }
  int64_t Width() override;
  void Render(Surface& s) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override { focused = f; }
  std::string PointerShapeAt(int64_t x, int64_t y) override;

 private:
  term::Style style() const;
  std::u32string shown() const;
  void trigger();

  std::string label{};
  int64_t accelIndex = -1;
  char32_t accelRune = 0;
  bool focused = false;
  bool wasPressed = false;
};
std::shared_ptr<ButtonWidget> NewButtonWidget(ButtonConfig c);

struct CheckboxConfig {
  std::string Label{};
  bool Checked = false;
  term::Style Style = 0;
  std::function<void(bool)> OnChange{};
};

class CheckboxWidget : public BaseWidget, public FocusableWidget, public PointerShaper {
 public:
  CheckboxConfig Config;

  explicit CheckboxWidget(CheckboxConfig c) : Config(std::move(c)) {}
  EventResult HandleEvent(const tui::Event& ev) override;
  int64_t Height() override { return 1 + BoxOverheadH(); }
  int64_t Width() override { return 0; }
  void Render(Surface& s) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override { focused = f; }
  std::string PointerShapeAt(int64_t x, int64_t y) override { return rect.Contains(x, y) ? "pointer" : ""; }

 private:
  void toggle();
  bool focused = false;
  bool wasPressed = false;
};
std::shared_ptr<CheckboxWidget> NewCheckboxWidget(CheckboxConfig c);

// One row of a drop-down, tree, table, title-bar or plugin menu.
struct MenuEntry {
  std::string Label{};
  std::string Command{};
  bool Separator = false;
  std::optional<bool> Checked{};  // absent: no check state
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

struct DropdownConfig {
  std::string Label{};
  std::vector<MenuEntry> Entries{};
  term::Style Style = 0;
  std::optional<BoxModel> Box{};
  // The entries and the screen cell where the menu should open.
  std::function<void(const std::vector<MenuEntry>&, int64_t, int64_t)> OnMenu{};
};

class DropdownWidget : public BaseWidget, public FocusableWidget {
 public:
  DropdownConfig Config;

  explicit DropdownWidget(DropdownConfig c);
  void UpdateConfig(DropdownConfig c);
  EventResult HandleEvent(const tui::Event& ev) override;
  int64_t Height() override { return button->Height(); }
  int64_t Width() override { return button->Width(); }
  void Render(Surface& s) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return button->IsFocused(); }
  void SetFocused(bool f) override { button->SetFocused(f); }
  ButtonWidget& Button() { return *button; }

 private:
  bool openMenu();
  std::shared_ptr<ButtonWidget> button{};
  bool wasPressed = false;
};
std::shared_ptr<DropdownWidget> NewDropdownWidget(DropdownConfig c);

// Whether the event is a fresh press of the primary button: down now, not at the
// previous mouse event. Terminals report motion with the button held; only the edge
// counts as a click.
bool PressEdge(const tui::MouseEvent& m, bool* wasPressed);

}  // namespace zuv::widgets
