// A pager row: the current item range of a paged list between first/previous and
// next/last buttons.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "widgets/base_widget.h"

namespace zuv::widgets {

struct PagerConfig {
  int64_t Offset = 0;  // index of the first item shown
  int64_t Limit = 0;   // items per page; 0 or less: all
  int64_t Total = 0;
  std::function<void(int64_t)> OnChange{};
};

struct pagerHit {
  int64_t x0 = 0, x1 = 0;  // [x0, x1) relative to the interior
  int64_t offset = 0;
};

// First, previous, next and last offsets; -1 when not available.
struct PagerTargets {
  int64_t First = -1, Prev = -1, Next = -1, Last = -1;
};

class PagerWidget : public BaseWidget, public FocusableWidget {
 public:
  PagerConfig Config;

  explicit PagerWidget(PagerConfig c = {}) : Config(std::move(c)) {}
  EventResult HandleEvent(const tui::Event& ev) override;
  int64_t Height() override { return 1 + BoxOverheadH(); }
  int64_t Width() override;
  void Render(Surface& s) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override { focused = f; }

  int64_t limit() const;
  int64_t lastOffset() const;
  int64_t offset() const;
  PagerTargets targets() const;
  std::string rangeText() const;

 private:
  void selectOffset(int64_t target);

  bool focused = false;
  bool wasPressed = false;
  std::vector<pagerHit> hits{};
};

}  // namespace zuv::widgets
