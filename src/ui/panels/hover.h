// The read-only popups beside the cursor: the hover (scrollable Markdown) and the
// one-line signature with its active parameter highlighted. Neither takes focus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "term/style.h"
#include "ui/surface/base.h"

namespace zuv::widgets {
class MarkdownWidget;
class ScrollViewWidget;
}  // namespace zuv::widgets

namespace zuv::ui {

// Besides not handled (0) and handled (1): not handled, and close this popup.
inline constexpr widgets::EventResult EventClosePopup = 2;

class HoverWidget : public BaseWidget {
 public:
  std::shared_ptr<widgets::MarkdownWidget> md;
  std::shared_ptr<widgets::ScrollViewWidget> scroll;
  // The hovered screen cell.
  int64_t AnchorX = 0;
  int64_t AnchorY = 0;
  // Screen position of the area the popup is drawn into.
  int64_t OffsetX = 0;
  int64_t OffsetY = 0;
  const term::BorderSet* Borders = nullptr;
  // Measured once at creation, at the widest wrap.
  int64_t maxLineW = 0;
  int64_t numLines = 0;

  bool Focusable() const { return false; }
  bool HasContent() const { return numLines > 0; }
  void Render(widgets::Surface& s) override;
  // 0, 1, or EventClosePopup for a press outside or a key the text does not use.
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
};

std::shared_ptr<HoverWidget> NewHoverWidget(std::string_view markdown, int64_t anchorX, int64_t anchorY,
                                            std::shared_ptr<const uint16_t> controlModifiers = nullptr);

class SignatureHelpWidget : public BaseWidget {
 public:
  std::string Label;
  // Byte offsets into Label: start inclusive, end exclusive.
  int64_t ActiveParamStart = 0;
  int64_t ActiveParamEnd = 0;
  int64_t AnchorX = 0;
  int64_t AnchorY = 0;
  const term::BorderSet* Borders = nullptr;

  bool Focusable() const { return false; }
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event&) override { return widgets::EventNotHandled; }
};

}  // namespace zuv::ui
