// Layout containers: vertical and horizontal stacks, a framed box with a title, and
// a tab strip over the child of the active tab.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/base_widget.h"
#include "widgets/tabs.h"

namespace zuv::widgets {

class VStackWidget : public BaseWidget,
                     public ContainerWidget,
                     public WidthSizer,
                     public HeightForWidther,
                     public ScrollableWidget,
                     public PointerCaptureOwner,
                     public PointerCaptureCanceler,
                     public PointerInteractionInvalidator,
                     public PointerCaptureInvalidationSetter {
 public:
  std::vector<WidgetPtr> Children{};
  std::string Align{};  // "bottom", "center", else top
  int64_t Gap = 0;
  bool MeasureGrow = false;

  explicit VStackWidget(std::vector<WidgetPtr> children = {}) : Children(std::move(children)) {}
  std::vector<WidgetPtr> WidgetChildren() override { return Children; }
  int64_t Height() override;
  int64_t Width() override { return 0; }
  int64_t HeightAtWidth(int64_t width) override;
  int64_t HeightForWidth(int64_t width) override;
  ContentSize ScrollSize() override;
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
  bool CancelPointerCapture() override;
  bool InvalidatePointerInteraction() override;
  void SetPointerCaptureInvalidated(std::function<void()> cb) override;
  bool OwnsPointerCapture() override;

  // The height the child in slot i of Children (or of a copy of it) asks for at a
  // width; 0 means flexible.
  int64_t measureChild(size_t i, const WidgetPtr& child, int64_t width);

  // Times a child's sizing interfaces were looked up (a cast per interface), for tests:
  // once per child placed in a slot, not once per frame.
  uint64_t FacetLookups() const { return facetLookups_; }

 private:
  // A child's sizing interfaces, looked up once per child and slot. The weak owner
  // keeps the child's control block, so a later child cannot share it: same owner and
  // same pointer is the same live child.
  struct childFacets {
    std::weak_ptr<Widget> owner{};
    Widget* widget = nullptr;
    WidthSizer* widthSizer = nullptr;
    HeightForWidther* heightForWidth = nullptr;
    ContentHeighter* contentHeight = nullptr;
  };
  childFacets facetsOf(size_t i, const WidgetPtr& child);
  std::vector<childFacets> facets_{};
  uint64_t facetLookups_ = 0;
  // Render's copy of the children (kept alive while they draw) with their heights. A
  // render takes the storage and gives it back emptied, so frames reuse it.
  struct renderSlot {
    WidgetPtr kid;
    int64_t height = 0;
  };
  std::vector<renderSlot> renderSlots_{};
  void layOut(std::vector<renderSlot>& kids, Surface& inner, int64_t w, int64_t h);
};
std::shared_ptr<VStackWidget> NewVStackWidget(std::vector<WidgetPtr> children);

class HStackWidget : public BaseWidget, public ContainerWidget {
 public:
  std::vector<WidgetPtr> Children{};
  std::string Align{};  // "right", "center", else left
  int64_t Gap = 0;
  int64_t FixedHeight = 0;

  explicit HStackWidget(std::vector<WidgetPtr> children = {}) : Children(std::move(children)) {}
  std::vector<WidgetPtr> WidgetChildren() override { return Children; }
  int64_t Height() override { return FixedHeight > 0 ? FixedHeight + BoxOverheadH() : 0; }
  int64_t Width() override { return 0; }
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
};
std::shared_ptr<HStackWidget> NewHStackWidget(std::vector<WidgetPtr> children);

class BoxWidget : public BaseWidget,
                  public ContainerWidget,
                  public WidthSizer,
                  public PointerCaptureOwner,
                  public PointerCaptureCanceler,
                  public PointerInteractionInvalidator,
                  public PointerCaptureInvalidationSetter {
 public:
  WidgetPtr Child{};
  int64_t FixedHeight = 0;
  int64_t FixedWidth = 0;
  std::string Title{};

  explicit BoxWidget(WidgetPtr child = nullptr) : Child(std::move(child)) {}
  std::vector<WidgetPtr> WidgetChildren() override;
  int64_t Height() override;
  int64_t Width() override;
  int64_t HeightAtWidth(int64_t width) override;
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
  bool CancelPointerCapture() override { return widgets::CancelPointerCapture(Child.get()); }
  bool OwnsPointerCapture() override { return widgets::OwnsPointerCapture(Child.get()); }
  bool InvalidatePointerInteraction() override { return widgets::InvalidatePointerInteraction(Child.get()); }
  void SetPointerCaptureInvalidated(std::function<void()> cb) override {
    widgets::SetPointerCaptureInvalidated(Child.get(), std::move(cb));
  }
};

class TabbedWidget : public BaseWidget, public ContainerWidget {
 public:
  std::shared_ptr<TabsWidget> Tabs{};
  std::vector<WidgetPtr> Children{};
  std::function<void(int64_t)> OnChange{};
  bool Fill = false;

  TabbedWidget(std::shared_ptr<TabsWidget> tabs, std::vector<WidgetPtr> children);
  WidgetPtr ActiveChild() const;
  int64_t Active() const { return active; }
  std::vector<WidgetPtr> WidgetChildren() override;
  void SetActive(int64_t index);
  int64_t Height() override;
  int64_t Width() override { return 0; }
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;

 private:
  int64_t active = 0;
  // Expires with the widget: the strip's click callback checks it first.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
std::shared_ptr<TabbedWidget> NewTabbedWidget(std::shared_ptr<TabsWidget> tabs, std::vector<WidgetPtr> children);

}  // namespace zuv::widgets
