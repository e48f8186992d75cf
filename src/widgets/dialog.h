// Overlay containers: a modal dialog box with a title, content and a footer of
// buttons; and a side drawer whose inner edge the user drags to resize it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/base_widget.h"
#include "widgets/containers.h"

namespace zuv::widgets {

struct DialogButton {
  std::string Label{};  // "&" marks the accelerator
  std::function<void()> Handler{};
};

class DialogWidget : public BaseWidget, public ContainerWidget {
 public:
  std::string Title{};
  WidgetPtr Content{};
  std::vector<DialogButton> Buttons{};
  int64_t BoxWidth = 40;
  term::BorderSet Borders = term::SingleBorderSet;
  std::function<void()> OnDismiss{};

  DialogWidget(int64_t width, const term::BorderSet& borders);
  void SetContent(WidgetPtr w) { Content = std::move(w); }
  // Makes the footer of buttons; again to replace it.
  void Build();
  std::vector<WidgetPtr> WidgetChildren() override;
  int64_t Height() override { return 0; }
  int64_t Width() override { return BoxWidth; }
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;

  // The box as last drawn, in the coordinates of the surface it was drawn on.
  Rect BoxRect() const { return {boxX, boxY, boxW, boxH}; }
  std::shared_ptr<HStackWidget> Footer() const { return footer; }

 private:
  int64_t contentHeight(int64_t width) const;
  void moveFocusButton(bool forward);

  int64_t boxX = 0, boxY = 0, boxW = 0, boxH = 0;
  std::shared_ptr<HStackWidget> footer{};
};
std::shared_ptr<DialogWidget> NewDialogWidget(int64_t width, const term::BorderSet& borders);

struct DrawerConfig {
  int64_t Width = 0;     // 0 or less: 40
  int64_t MinWidth = 0;  // 0 or less: 20
  std::string Side{};      // "left", else right
  term::BorderSet Borders = term::SingleBorderSet;
  std::function<void()> OnDismiss{};
};

class DrawerWidget : public BaseWidget, public ContainerWidget {
 public:
  DrawerConfig Config;
  WidgetPtr Content{};

  explicit DrawerWidget(DrawerConfig c);
  void SetContent(WidgetPtr w) { Content = std::move(w); }
  void Reset() { width = Config.Width; }
  std::vector<WidgetPtr> WidgetChildren() override;
  int64_t Height() override { return 0; }
  int64_t Width() override { return 0; }
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
  int64_t clampWidth(int64_t avail) const;
  int64_t CurrentWidth() const { return width; }

 private:
  bool left() const { return Config.Side == "left"; }
  int64_t width = 40;
  bool dragging = false;
  bool wasPressed = false;
};
std::shared_ptr<DrawerWidget> NewDrawerWidget(DrawerConfig c);

}  // namespace zuv::widgets
