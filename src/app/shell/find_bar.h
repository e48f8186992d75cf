// The in-document find bar as the application drives it. The find bar widget of the
// tool panels implements this; until one joins the window, App::newFindBarWidget is
// unset and no find bar opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "term/style.h"
#include "ui/pane/search_options.h"
#include "widgets/widget.h"

namespace zuv::widgets {
class InputWidget;
}

namespace zuv::app {

class FindBar {
 public:
  virtual ~FindBar() = default;

  // Set by the host before the bar is shown.
  std::function<std::vector<ui::FindMatch>(const std::string& query, const ui::SearchOptions& opts)> OnSearch;
  std::function<void(const ui::FindMatch& m)> OnNavigate;
  std::function<void()> OnDismiss;
  std::function<void()> OnEditorTabChange;

  virtual void SetBorders(const term::BorderSet& b) = 0;
  // The query field; setting its text searches at once.
  virtual widgets::InputWidget& Input() = 0;
  virtual const std::vector<ui::FindMatch>& Matches() const = 0;
  virtual int64_t CurrentMatch() const = 0;
  // Searches again without moving the editor; the current index is kept in range.
  virtual void Refresh() = 0;
  // What is pushed as the overlay.
  virtual widgets::WidgetPtr Widget() = 0;
};

}  // namespace zuv::app
