// Choose one item from a filtered list: a filter field above the list, drawn inline or
// as a floating popup below (or above) a one-row field.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/base_widget.h"
#include "widgets/input.h"
#include "widgets/labels.h"
#include "widgets/scrollbar.h"

namespace zuv::widgets {

// ID is the value the callbacks receive, and Label is the text shown in the list and matched by
// the filter.
struct SelectItem {
  std::string ID{};
  std::string Label{};
};

// The callbacks report different moments. OnChange gives the id of the row that becomes
// highlighted while filtering, OnSelect the id that is picked, and OnDismiss follows Esc on a list
// that is already closed.
struct SelectConfig {
  std::vector<SelectItem> Items{};
  std::string Placeholder{};
  bool ShowDivider = false;
  bool Collapsible = false;
  std::function<void()> OnOpen{};
  std::function<void(const std::string&)> OnSelect{};
  std::function<void(const std::string&)> OnChange{};
  std::function<void()> OnDismiss{};
};

class SelectWidget : public BaseWidget,
                     public FocusableWidget,
                     public CursorPositioner,
                     public PopupRenderer,
                     public PopupBounder,
                     public PointerShaper,
                     public PointerCaptureOwner,
                     public PointerCaptureCanceler,
                     public PointerInteractionInvalidator,
                     public PointerCaptureInvalidationSetter,
                     public ControlModifiersHolder {
 public:
  int64_t FixedWidth = 0;
  SelectConfig Config;

  explicit SelectWidget(SelectConfig c);
  void SetSelectedID(const std::string& id);
  void ClosePopup();
  int64_t Height() override;
  int64_t Width() override { return FixedWidth; }
  bool Focusable() override { return true; }
  void SetFocused(bool f) override;
  bool IsFocused() override { return focused; }
  // Input is used without a null check here and in SetControlModifiers, so it has to be set before
  // either is called.
  CursorPos CursorPosition() override { return input->CursorPosition(); }
  // Both conditions matter: an inline select reports no popup whatever the value of open.
  bool HasPopup() override { return Config.Collapsible && open; }
  // Stores the bounds without placing anything. PopupRect works from the current bounds and rect,
  // so the two may be set in either order.
  void SetPopupBounds(Rect r) override { popupBounds = r; }
  Rect PopupRect() override;
  void RenderPopup(Surface& s) override;
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  // Capture is held exactly as long as the scrollbar reports a drag.
  bool OwnsPointerCapture() override { return bar.Dragging(); }
  bool CancelPointerCapture() override;
  bool InvalidatePointerInteraction() override { return CancelPointerCapture(); }
  void SetPointerCaptureInvalidated(std::function<void()> cb) override { pointerCaptureInvalidated = std::move(cb); }
  void SetControlModifiers(std::shared_ptr<const uint16_t> mask) override { input->ControlModifiers = std::move(mask); }

  InputWidget& Input() { return *input; }
  // Holds indices into Config.Items, not copies of the items, so with Dark and Light the filter
  // "ar" gives {0}.
  const std::vector<int64_t>& Filtered() const { return filtered; }
  int64_t Selected() const { return selected; }
  int64_t ScrollTop() const { return scrollTop; }
  bool IsOpen() const { return open; }
  // This refers to the member itself, so copy it if the old id is still needed after a later pick.
  const std::string& CurrentID() const { return currentID; }

 private:
  void filter();
  void onFieldChange();
  void setOpen(bool o);
  void syncSelectedToCurrent();
  void commitSelection();
  void notifyChange();
  int64_t popupHeight() const;
  int64_t visibleListH();
  void ensureVisible(int64_t rows);
  void resetBar();
  void drawBar(Surface& s, Rect local, Rect hit, int64_t rows);
  // The divider layout moves the field to row 1 and the list to row 3; without it they are at rows
  // 0 and 1. Keep this in step with listTop, since clicks and drawing share the same rows. An
  // inline select of 15 items with a divider is 3 + 8 = 11 rows high.
  int64_t fieldRow() const { return Config.ShowDivider ? 1 : 0; }
  int64_t listTop() const { return Config.ShowDivider ? 3 : 1; }
  EventResult handleMouse(const tui::MouseEvent& m);
  EventResult handleKey(const tui::KeyEvent& k);

  std::shared_ptr<InputWidget> input{};
  std::shared_ptr<DividerWidget> divider{};
  std::vector<int64_t> filtered{};
  int64_t selected = 0;
  bool focused = false;
  int64_t scrollTop = 0;
  scrollbar bar;
  Rect popupBounds;
  bool open = false;
  bool suppress = false;
  bool wasPressed = false;
  std::string currentID{};
  std::function<void()> pointerCaptureInvalidated{};
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

std::shared_ptr<SelectWidget> NewSelectWidget(SelectConfig c);

}  // namespace zuv::widgets
