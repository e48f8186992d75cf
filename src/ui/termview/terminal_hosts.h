// The two places a terminal view is shown: the terminal page of the bottom panel (a
// numbered tab list beside the active terminal) and an editor tab. Both pad the view,
// keep the last column for its scrollbar while there is scrollback, and keep clicks in
// the padding away from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/cell.h"
#include "ui/panels/content.h"
#include "ui/surface/base.h"
#include "ui/workbench/capabilities.h"
#include "ui/workbench/sidebar_widget.h"
#include "widgets/widget.h"

namespace zuv::ui {

class TerminalWidget;

// Width of the panel's tab list; its last column is the divider.
inline constexpr int64_t kTerminalTabListWidth = 5;

// The padding limited so that at least 2 columns of a content width stay.
int64_t clampTerminalPadding(int64_t padding, int64_t width);

// Draws `w` into `content` (screen coordinates) of an area at screen (x, y) of w × h,
// filling the rest of the area with `fill`. s is the area's surface.
void renderPaddedContent(widgets::Surface& s, int64_t x, int64_t y, int64_t width, int64_t height,
                         widgets::Rect content, const term::Cell& fill, widgets::Widget& w);
// Draws a terminal view with its padding and, while there is scrollback, its scrollbar
// in the area's last column. Acknowledges the session's pending update first.
void renderTerminalArea(widgets::Surface& s, int64_t x, int64_t y, int64_t width, int64_t height,
                        TerminalWidget& view, int64_t padding);
// Set when the pointer lies in the padding around w: the result to return without
// passing the event on (a left press is swallowed).
std::optional<widgets::EventResult> terminalMouseOutsideContent(widgets::Widget& w, const tui::MouseEvent& m);

class TerminalPanelWidget : public BaseWidget,
                            public widgets::FocusableWidget,
                            public RawKeyConsumer,
                            public TerminalHolder,
                            public widgets::CursorPositioner,
                            public widgets::PointerShaper,
                            public widgets::PointerCaptureOwner {
 public:
  std::shared_ptr<VerticalTabBar> TabBar = std::make_shared<VerticalTabBar>();
  std::vector<widgets::WidgetPtr> widgets;
  std::vector<std::string> labels;
  int64_t active = 0;
  std::shared_ptr<const term::BorderSet> Borders;
  int64_t PaddingX = 1;  // for hosted views without their own

  void AddTerminalLabeled(widgets::WidgetPtr w, const std::string& label);
  void RemoveTerminal(int64_t index);
  void SetActive(int64_t index);
  void setActiveFocus(bool on);
  widgets::WidgetPtr ActiveWidget() const;
  int64_t DividerScreenX() const;
  // The rectangle a view gets in a panel area at (x, y) of w × h.
  widgets::Rect ContentRectFor(const TerminalWidget& view, int64_t x, int64_t y, int64_t w, int64_t h,
                               bool reserveScrollbar) const;

  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool on) override;
  bool WantsRawKeys() override;
  widgets::CursorPos CursorPosition() override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  bool OwnsPointerCapture() override { return activeOwnsPointer(); }
  bool activeOwnsPointer();
  std::shared_ptr<TerminalClipboardTarget> ActiveTerminal() override;

 private:
  void mirror();
  bool focused_ = false;
};

std::shared_ptr<TerminalPanelWidget> NewTerminalPanelWidget(std::shared_ptr<const term::BorderSet> borders);

class TerminalTabWidget : public BaseWidget,
                          public ContentCloser,
                          public widgets::FocusableWidget,
                          public RawKeyConsumer,
                          public TerminalHolder,
                          public widgets::CursorPositioner,
                          public widgets::PointerShaper,
                          public widgets::PointerCaptureOwner {
 public:
  std::shared_ptr<TerminalWidget> Terminal;
  int64_t PaddingX = 0;
  std::string Icon;  // empty: the apps icon
  std::function<void()> OnClose;

  widgets::Rect ContentRect() const;
  std::string TabIcon(const std::string& iconSet) const;
  void Close() override;

  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return true; }
  bool IsFocused() override;
  void SetFocused(bool on) override;
  bool WantsRawKeys() override;
  widgets::CursorPos CursorPosition() override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  bool OwnsPointerCapture() override;
  std::shared_ptr<TerminalClipboardTarget> ActiveTerminal() override;
};

std::shared_ptr<TerminalTabWidget> NewTerminalTabWidget(std::shared_ptr<TerminalWidget> view, int64_t paddingX);

}  // namespace zuv::ui
