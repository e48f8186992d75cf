// A one-line tab strip with an overflow button, icon actions, keyboard selection and
// drag reordering; and a one-line title bar with a badge and a menu button.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/base_widget.h"
#include "widgets/button.h"

namespace zuv::widgets {

// The tests compare drawn cells with some of these values written out as plain numbers (3, 4 and
// 62), so a changed value has to be changed there too.
inline constexpr term::Style StyleTabActive = 3;
inline constexpr term::Style StyleTabInactive = 4;
inline constexpr term::Style StyleWarning = 62;
inline constexpr term::Style StyleTabCursor = 92;

struct TabItem {
  // SetActive and SetDirty take this ID, while OnTabClick and OnReorder report indexes into Items,
  // which shift whenever the list changes.
  std::string ID{};
  std::string Label{};
  bool Active = false;
  // The mark costs two columns: a tab labelled "abc" grows from 5 to 7, so the tabs after it move
  // right.
  bool Dirty = false;
  bool Flagged = false;  // needs attention; shown only while hidden in the overflow
};

struct TabAction {
  std::string Icon{};
  std::function<void(int64_t, int64_t)> OnClick{};  // where a menu should open
};

// Press and drag of one tab.
class TabDragState {
 public:
  void Begin(int64_t index, std::string identity, int64_t x);
  void Update(int64_t x, int64_t target);
  struct Ended {
    int64_t From = 0, To = 0;
    bool Drag = false;
  };
  Ended End();
  // Assigning a fresh object resets every field at once, the identity and press column included,
  // so a field added later is reset as well.
  void Cancel() { *this = TabDragState{}; }
  bool Active() const { return active; }
  bool Dragging() const { return dragging; }
  int64_t From() const { return pressedIndex; }
  int64_t Target() const { return targetIndex; }
  const std::string& SourceID() const { return sourceID; }
  // Corrects only the pressed index, for a tab whose place in the list changed during the gesture;
  // the identity, press column and target stay as they were.
  void SetSourceIndex(int64_t i) { pressedIndex = i; }

 private:
  int64_t pressedIndex = 0;
  int64_t targetIndex = 0;
  std::string sourceID{};
  int64_t pressX = 0;
  bool active = false;
  bool dragging = false;
};

struct TabsConfig {
  std::vector<TabItem> Items{};
  std::vector<TabAction> Actions{};
  term::Style Style = 0;
  std::string Align{};  // "center" centres the tabs when they all fit
  bool Reorderable = false;
  std::function<bool()> PointerInteractionValid{};
  std::function<void(int64_t)> OnTabClick{};
  std::function<void(int64_t, int64_t)> OnOverflow{};
  // The second index is the tab's place after the move. With three tabs of 10 columns each,
  // dragging tab 0 to column 16 reports (0, 2), and dragging tab 2 to column 8 reports (2, 1).
  std::function<void(int64_t, int64_t)> OnReorder{};
};

// A column span [Start, End).
struct ColSpan {
  int64_t Start = 0;
  int64_t End = 0;
  // End is left out so that neighbours share no column: with [0, 10) and [10, 20), column 10
  // belongs to the second span alone.
  bool Contains(int64_t x) const { return Start <= x && x < End; }
  bool Empty() const { return End <= Start; }
  // Compares both ends, so two empty spans such as {0, 0} and {5, 5} are not equal.
  friend bool operator==(const ColSpan&, const ColSpan&) = default;
};

class TabsWidget : public BaseWidget,
                   public FocusableWidget,
                   public PointerShaper,
                   public PointerCaptureOwner,
                   public PointerCaptureCanceler,
                   public PointerInteractionInvalidator,
                   public PointerCaptureInvalidationSetter {
 public:
  TabsConfig Config;

  // Nothing is measured here. The spans stay empty until Render fills them, so draw once before
  // reading any geometry.
  explicit TabsWidget(TabsConfig c = {}) : Config(std::move(c)) {}
  int64_t Height() override { return BoxOverheadH() + 1; }
  int64_t Width() override { return 0; }
  bool Focusable() override { return true; }
  void SetFocused(bool f) override;
  bool IsFocused() override { return focused; }
  void SetItems(std::vector<TabItem> items);
  void SetActive(const std::string& id);
  void SetDirty(const std::string& id, bool dirty);
  std::string ActiveID() const;
  const std::vector<int64_t>& HiddenTabs() const { return hiddenTabs; }
  // Not const, because this and OwnsPointerCapture both forward to validateGestureSource, which
  // may change the widget. Don't treat the question as a pure read.
  bool PointerGestureActive() { return validateGestureSource(); }
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
  bool OwnsPointerCapture() override { return validateGestureSource(); }
  bool CancelPointerCapture() override;
  bool InvalidatePointerInteraction() override;
  // There is a single slot: a second call replaces the first callback.
  void SetPointerCaptureInvalidated(std::function<void()> cb) override { pointerCaptureInvalidated = std::move(cb); }
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  void ClearRenderedGeometry();

  // Geometry of the last draw, for hosts and tests.
  const std::vector<ColSpan>& TabSpans() const { return tabSpans; }
  ColSpan OverflowSpan() const { return overSpan; }
  const std::vector<ColSpan>& ActionSpans() const { return actionSpans; }
  // The keyboard cursor, which is separate from the active tab. Gaining focus puts it on the
  // active tab; the arrow keys then move it without a click, and Enter or space clicks the tab
  // under it.
  int64_t Selected() const { return selected; }

 private:
  bool validateGestureSource();
  int64_t activeIndex() const;
  int64_t tabWidth(const TabItem& t) const;
  int64_t drawTab(Surface& s, int64_t i, int64_t x, int64_t avail);
  int64_t dropIndicatorX() const;
  int64_t dropTargetAt(int64_t col) const;
  int64_t stripColumn(int64_t x) const;
  EventResult handleMouse(const tui::MouseEvent& m);
  EventResult handleKey(const tui::KeyEvent& k);

  std::vector<ColSpan> tabSpans{};
  ColSpan overSpan;
  std::vector<ColSpan> actionSpans{};
  // Indexes into Config.Items. A hidden tab still has an entry in tabSpans, the empty {0, 0}, so
  // both lists keep the same numbering.
  std::vector<int64_t> hiddenTabs{};
  bool wasPressed = false;
  bool focused = false;
  int64_t selected = 0;
  TabDragState drag;
  std::function<void()> pointerCaptureInvalidated{};
};

struct TitleConfig {
  std::string Title{};
  std::string Badge{};
  std::vector<MenuEntry> Menu{};  // not empty: there is a menu button
  std::string Icon{};             // the menu button's glyph; default the "more" icon
  bool Padded = false;
  term::Style Style = 0;
  std::function<void(const std::vector<MenuEntry>&, int64_t, int64_t)> OnMenu{};
};

class TitleWidget : public BaseWidget {
 public:
  TitleConfig Config;

  // Runs through UpdateConfig instead of filling Config directly, so a new widget and a changed
  // one set up their menu button the same way.
  explicit TitleWidget(TitleConfig c = {}) { UpdateConfig(std::move(c)); }
  void UpdateConfig(TitleConfig c);
  int64_t Height() override { return BoxOverheadH() + 1; }
  int64_t Width() override { return 0; }
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
  // Null when the menu is empty. The widget keeps ownership, so ask again after UpdateConfig
  // instead of holding on to the pointer.
  DropdownWidget* Dropdown() { return dropdown.get(); }

 private:
  std::shared_ptr<DropdownWidget> dropdown{};
};

}  // namespace zuv::widgets
