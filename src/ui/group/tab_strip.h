// The tab strip as the editor group drives it: the records it shows, the gestures it
// reports and the pointer-capture family. The workbench's full strip (drag reorder,
// overflow arrows, "more" button) plugs in behind this contract; BasicTabStrip is the
// plain one the group makes until then.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "term/style.h"
#include "ui/surface/base.h"

namespace zuv::ui {

// One editor tab as the strip shows it.
struct StripTab {
  std::string ID;
  std::string Icon;
  std::string Name;
  std::string ViewSuffix;
  std::string FilePath;
  bool Dirty = false;
  bool Active = false;
  bool Closable = false;
  bool Pinned = false;
  bool ReadOnly = false;
  friend bool operator==(const StripTab&, const StripTab&) = default;
};

class TabStrip : public BaseWidget,
                 public widgets::PointerCaptureOwner,
                 public widgets::PointerCaptureCanceler,
                 public widgets::PointerInteractionInvalidator,
                 public widgets::PointerCaptureInvalidationSetter,
                 public widgets::PointerShaper {
 public:
  std::function<void(int index)> OnTabClick;
  std::function<void(int index)> OnTabClose;
  std::function<void(int index)> OnTabUnpin;
  std::function<void(int from, int to)> OnTabReorder;
  std::function<int(int from, int to)> NormalizeDropTarget;
  std::function<void(int index, int64_t x, int64_t y)> OnTabRightClick;
  std::function<void()> OnPrevTab;
  std::function<void()> OnNextTab;
  std::function<void()> OnDoubleClick;

  // The strip takes over only the records that differ from those it shows.
  virtual void SetTabs(const std::vector<StripTab>& tabs) = 0;
  // Room for this many tabs.
  virtual void Reserve(size_t n) = 0;
  virtual const std::vector<StripTab>& Tabs() const = 0;
  // A tab press or drag is in progress and still valid.
  virtual bool PointerGestureActive() = 0;
  // Forgets the drawn geometry and any gesture (the area is too small to draw).
  virtual void ClearRenderedGeometry() = 0;
  // The frame characters of the next draw.
  virtual void SetBorders(const term::BorderSet& borders) = 0;
};

// Three rows: a frame over the active tab, the labels, a base line open under the
// active tab. A click selects, the active tab's close cell closes (or unpins a pinned
// tab), a middle click closes an unpinned tab, the wheel steps through tabs.
class BasicTabStrip : public TabStrip {
 public:
  explicit BasicTabStrip(term::BorderSet borders) : borders_(borders) {}
  void SetTabs(const std::vector<StripTab>& tabs) override { tabs_ = tabs; }
  void Reserve(size_t n) override { tabs_.reserve(n); }
  const std::vector<StripTab>& Tabs() const override { return tabs_; }
  bool PointerGestureActive() override { return false; }
  void ClearRenderedGeometry() override { spans_.clear(); }
  void SetBorders(const term::BorderSet& borders) override { borders_ = borders; }
  bool OwnsPointerCapture() override { return false; }
  bool CancelPointerCapture() override { return false; }
  bool InvalidatePointerInteraction() override {
    ClearRenderedGeometry();
    return false;
  }
  void SetPointerCaptureInvalidated(std::function<void()> cb) override { invalidated_ = std::move(cb); }
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  // "pointer" over a drawn tab, else no opinion.
  std::string PointerShapeAt(int64_t x, int64_t y) override;

  // The label drawn for a tab, without the frame cells of the active tab.
  static std::string Label(const StripTab& t);

 private:
  struct span {
    int64_t start = 0;  // strip columns, end exclusive
    int64_t end = 0;
    int64_t close = -1;  // column of the close (or pin) cell, -1 for none
  };
  term::BorderSet borders_;
  std::vector<StripTab> tabs_;
  std::vector<span> spans_;
  std::function<void()> invalidated_;
};

}  // namespace zuv::ui
