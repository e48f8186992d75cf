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

// A find or replace bar over the editor, as the application sees either: an editor tab
// change leaves the highlights of a bar with a query alone.
class findBar {
 public:
  virtual ~findBar() = default;
  virtual std::string Query() = 0;
  virtual int64_t CurrentMatch() const = 0;
  // Searches again without moving the editor; the current index is kept in range.
  virtual void Refresh() = 0;
  // The in-editor find bar follows a new active tab itself (its OnEditorTabChange).
  virtual void EditorTabChanged() {}
  // Goes to the next or previous hit as the bar's own arrows do; false when the bar
  // cannot, and the editor steps on its own.
  virtual bool Step(bool /*forward*/) { return false; }
};

// The in-document find bar. Widget() is what is pushed as the overlay; it is normally
// the bar itself, so that the overlay answers as a findBar.
class FindBar : public findBar {
 public:
  // Set by the host before the bar is shown.
  // The hits it returns are shared with the pane that shows them.
  std::function<ui::HitList(const std::string& query, const ui::SearchOptions& opts)> OnSearch;
  std::function<void(const ui::FindMatch& m)> OnNavigate;
  std::function<void()> OnDismiss;
  std::function<void()> OnEditorTabChange;

  virtual void SetBorders(const term::BorderSet& b) = 0;
  // The query field; setting its text searches at once.
  virtual widgets::InputWidget& Input() = 0;
  virtual const ui::HitList& Matches() const = 0;
  virtual widgets::WidgetPtr Widget() = 0;
  void EditorTabChanged() override {
    if (OnEditorTabChange) OnEditorTabChange();
  }
};

}  // namespace zuv::app
