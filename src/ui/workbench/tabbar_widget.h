// The tab strip above the editor area: a frame around the active tab, the labels,
// and a base line open under the active tab; tabs that do not fit scroll behind two
// arrows; a "more" button at the right end. Selecting, closing, unpinning, dragging
// to reorder (with auto-scroll near the edges), the wheel and double clicks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/timer.h"
#include "i18n/cached.h"
#include "term/style.h"
#include "ui/surface/base.h"
#include "widgets/tabs.h"
#include "widgets/widget.h"

namespace zuv::ui {

struct Tab {
  std::string ID;    // empty: Name is the identity
  std::string Icon;  // replaces the file-type icon when set
  std::string Name;  // only its last path element is drawn
  std::string ViewSuffix;  // never cut
  std::string FilePath;
  bool Dirty = false;
  bool Active = false;
  bool Closable = false;
  bool Pinned = false;
  bool ReadOnly = false;
  bool operator==(const Tab&) const = default;
};

// The payload the application posts when the auto-scroll timer fires.
struct TabDragAutoScrollTick {
  uint64_t Generation = 0;
};

struct tabLabelLayout {
  std::string text;
  bool dirty = false;
  int64_t dirtyStart = 0, dirtyWidth = 0;
  bool pinned = false;
  int64_t iconStart = 0, iconWidth = 0;
  term::Style iconStyle = 0;
  std::string fullName;
  bool cut = false;
};

struct tabSpan {
  int64_t start = 0, end = 0;  // content columns, end exclusive
  tabLabelLayout label;
  bool active = false;
};

class MoreButtonWidget : public BaseWidget, public widgets::FocusableWidget {
 public:
  std::function<void(int64_t, int64_t)> OnClick;
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return false; }
  bool IsFocused() override { return false; }
  void SetFocused(bool) override {}

 private:
  bool pressedIn_ = false;
};

class TabBarWidget : public BaseWidget,
                     public widgets::FocusableWidget,
                     public widgets::PointerShaper,
                     public widgets::PointerCaptureOwner,
                     public widgets::PointerCaptureCanceler,
                     public widgets::PointerInteractionInvalidator,
                     public widgets::PointerCaptureInvalidationSetter {
 public:
  std::string Icons;
  std::vector<Tab> Tabs;
  std::optional<term::BorderSet> Borders;
  int64_t ScrollOffset = 0;
  std::shared_ptr<MoreButtonWidget> MoreButton;
  std::function<void(int64_t)> OnTabClick, OnTabClose, OnTabUnpin;
  std::function<void(int64_t, int64_t)> OnTabReorder;
  std::function<int64_t(int64_t, int64_t)> NormalizeDropTarget;
  // Called from the timer thread: must only post the tick to the UI loop.
  std::function<void(uint64_t)> PostDragAutoScrollTick;
  std::function<bool()> PointerInteractionValid;
  std::function<void(int64_t, int64_t, int64_t)> OnTabRightClick;
  std::function<void()> OnPrevTab, OnNextTab, OnDoubleClick;
  std::chrono::milliseconds dragAutoScrollDelay{0};  // 0 or less: 75 ms
  // Milliseconds since the epoch, for the double click; replaceable in tests.
  std::function<int64_t()> NowMillis;

  TabBarWidget();
  ~TabBarWidget() override;
  TabBarWidget(const TabBarWidget&) = delete;
  TabBarWidget& operator=(const TabBarWidget&) = delete;

  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return false; }
  bool IsFocused() override { return false; }
  void SetFocused(bool) override {}
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  void SetTabs(std::vector<Tab> tabs);
  // Room for this many tabs and their labels.
  void Reserve(size_t n) {
    Tabs.reserve(n);
    labels_.reserve(n);
    tabSpans_.reserve(n);
  }
  // The owner changed Tabs in place: a drag follows its tab.
  void TabsEdited() { validateGestureSource(); }
  struct CutTab {
    int64_t index = -1;
    std::string fullName;
    int64_t screenX = 0, screenY = 0;
    bool ok = false;
  };
  CutTab CutTabAt(int64_t x, int64_t y);
  bool PointerGestureActive() { return validateGestureSource(); }
  bool HandleDragAutoScrollTick(uint64_t generation);
  bool OwnsPointerCapture() override { return validateGestureSource(); }
  bool CancelPointerCapture() override;
  bool InvalidatePointerInteraction() override;
  void SetPointerCaptureInvalidated(std::function<void()> cb) override { pointerCaptureInvalidated_ = std::move(cb); }
  void ClearRenderedGeometry();

  tabLabelLayout tabLabelParts(const Tab& t) const;
  // Labels built so far, not taken from the last frame's; for tests.
  size_t LabelsBuilt() const { return labelsBuilt_; }
  // How many frames read the label inputs (the glyphs and the read-only word) afresh.
  size_t LabelInputReads() const { return labelInputReads_; }
  // How many frames laid the tabs out again (after a label changed or the geometry was
  // cleared); for tests.
  size_t SpansBuilt() const { return spansBuilt_; }
  const std::vector<tabSpan>& TabSpans() const { return tabSpans_; }
  int64_t RenderArrowW() const { return renderArrowW_; }
  int64_t RenderInnerRight() const { return renderInnerRight_; }
  bool HasOverflowLeft() const { return hasOverflowLeft_; }
  bool HasOverflowRight() const { return hasOverflowRight_; }
  bool Dragging() const { return drag_.Dragging(); }
  // The generation a current tick must carry.
  uint64_t AutoScrollGeneration() const { return autoScrollGeneration_; }

 private:
  const term::BorderSet& borders() const;
  int64_t contentCol(int64_t x) const { return x - rect.X - renderArrowW_ + ScrollOffset; }
  int64_t tabAt(int64_t x) const;
  int64_t dropTargetAt(int64_t col) const;
  int64_t effectiveDropTarget(int64_t raw);
  int64_t dropIndicatorX() const;
  int64_t viewport() const { return renderInnerRight_ - renderArrowW_; }
  void clampScroll();
  int dragScrollDirection(int64_t x) const;
  bool scrollDragOnce(int64_t x);
  void updateDrag(int64_t x, int64_t target);
  void updateAutoScrollZone(int64_t x);
  void armAutoScrollTick(uint64_t generation);
  void cancelAutoScroll();
  bool validateGestureSource();
  // One grapheme cluster of a label as a cell; its style is chosen when drawn.
  struct labelCell {
    term::Cell cell;
    int64_t width = 1;
    int64_t col = 0;
    bool pinnedGlyph = false;
  };
  std::vector<labelCell> labelCells(const tabLabelLayout& l) const;
  void drawLabel(widgets::Surface& s, int64_t x, int64_t c1, int64_t c2, term::Style base, const tabLabelLayout& l,
                 const std::vector<labelCell>& cells) const;

  // Each tab's label as last built and what it was built from besides the tab (the
  // variant, the glyphs the settings may replace, the read-only word): a frame builds
  // again only the labels whose inputs changed.
  struct builtLabel {
    std::optional<Tab> tab;
    tabLabelLayout label;
    int64_t width = 0;
    std::vector<labelCell> cells;  // the label's clusters, segmented once per build
    bool spanStale = false;        // built since its span copied it
  };
  std::vector<builtLabel> labels_;
  std::vector<std::string> labelInputs_;
  uint64_t labelIconsGen_ = 0;  // icons::Generation() when labelInputs_ were read
  i18n::CachedText readonlyText_{"tabbar.readonly"};
  size_t labelInputReads_ = 0;
  size_t labelsBuilt_ = 0;
  size_t spansBuilt_ = 0;
  std::vector<tabSpan> tabSpans_;
  int64_t renderArrowW_ = 0, renderInnerRight_ = 0, totalTabWidth_ = 0;
  bool hasOverflowLeft_ = false, hasOverflowRight_ = false;
  int64_t closeDownX_ = -1, closeDownY_ = 0;
  bool wasPressed_ = false;
  uint16_t lastSeenBtn_ = 0;
  int64_t lastClickTime_ = 0;
  widgets::TabDragState drag_;
  int64_t dragPointerX_ = 0;
  std::optional<base::TimerHandle> autoScrollTimer_;
  uint64_t autoScrollGeneration_ = 0;
  int autoScrollDirection_ = 0;
  std::function<void()> pointerCaptureInvalidated_;
};

std::shared_ptr<TabBarWidget> NewTabBarWidget(std::optional<term::BorderSet> borders);
std::shared_ptr<MoreButtonWidget> NewMoreButtonWidget();

}  // namespace zuv::ui
