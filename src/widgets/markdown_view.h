// Markdown as styled, wrapped rows: mouse selection and copy, and details blocks that
// open and close by mouse or keyboard. It reports its full size and is normally placed
// in a scroll view, which it may be told about to wrap to the view's viewport.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/selection/selection.h"
#include "markdown/markdown.h"
#include "widgets/base_widget.h"
#include "widgets/focus.h"

namespace zuv::widgets {

class ScrollViewWidget;

class MarkdownWidget : public BaseWidget,
                       public FocusableWidget,
                       public ScrollableWidget,
                       public DetailFocuser,
                       public ControlModifiersHolder {
 public:
  // Which modifier acts as Ctrl for the copy shortcut.
  std::shared_ptr<const uint16_t> ControlModifiers{};
  // Upper bound of the wrap width when above 0.
  int64_t MaxWidth = 0;
  // When not 0, the interior is filled with blanks in this style first.
  term::Style FillStyle = 0;
  // Thematic breaks span the whole width inside the border, padding included.
  bool FullWidthDividers = false;

  // The view is held weakly: it normally owns this widget.
  void SetScrollParent(const std::shared_ptr<ScrollViewWidget>& view) { scrollParent = view; }
  // Same text again keeps the open blocks and the selection.
  void SetContent(std::string_view text);

  bool Focusable() override;
  bool IsFocused() override { return focused; }
  void SetFocused(bool on) override;
  int64_t Height() override { return 0; }
  int64_t Width() override { return 0; }
  widgets::ContentSize ScrollSize() override;
  // Re-wraps to width; the widest row's display width and the row count.
  widgets::ContentSize ContentSize(int64_t width);

  void FocusFirstDetail() override;
  void FocusLastDetail() override;
  bool FocusNextDetail() override { return focusNextDetail(false); }
  bool FocusPrevDetail() override { return focusPrevDetail(false); }

  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
  void SetControlModifiers(std::shared_ptr<const uint16_t> mask) override { ControlModifiers = std::move(mask); }

  // For hosts and tests: the rows as drawn, the focused block, the selection.
  const std::vector<markdown::Line>& Rows() const { return wrapped; }
  int64_t FocusedDetailID() const { return focusedDetailID; }
  const selection::Selection& Sel() const { return sel; }
  selection::Position SelEnd() const { return selEnd; }
  const markdown::Document* Doc() const { return doc.get(); }

 private:
  void rewrap(int64_t width);
  void drawRow(Surface& inner, Surface& outer, int64_t i, int64_t w);
  term::Style background(int64_t row, int64_t idx) const;
  selection::Position mouseToContent(int64_t x, int64_t y);
  bool pointerInside(int64_t x, int64_t y) const;
  bool focusNextDetail(bool wrap);
  bool focusPrevDetail(bool wrap);
  bool focusDetail(int64_t id);
  void ensureDetailVisible(int64_t id);
  void toggleDetail(int64_t id);
  void clampScrollParent();
  std::shared_ptr<ScrollViewWidget> parent() const { return scrollParent.lock(); }

  std::string rawText{};
  std::vector<markdown::Line> lines{};
  int64_t wrapWidth = 0;
  std::vector<markdown::Line> wrapped{};
  std::unique_ptr<markdown::Document> doc{};
  int64_t focusedDetailID = 0;
  bool focused = false;
  selection::Selection sel{};
  selection::Position selEnd{};
  bool dragging = false;
  std::weak_ptr<ScrollViewWidget> scrollParent{};
};

// MaxWidth 80, everything else empty.
std::shared_ptr<MarkdownWidget> NewMarkdownWidget();

}  // namespace zuv::widgets
