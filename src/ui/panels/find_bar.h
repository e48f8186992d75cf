// The find bar: a framed box at the top right of the editor area with the query field,
// the "Aa" and ".*" toggles, the count, previous/next and close. It keeps the hits its
// host found for it and asks the host to move to one; it never searches by itself.
// The drawing routines are shared with the replace bar.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/style.h"
#include "ui/pane/search_options.h"
#include "ui/panels/debouncer.h"
#include "ui/panels/hit_region.h"
#include "ui/surface/base.h"
#include "widgets/input.h"

namespace zuv::ui {

// Where the last draw put the bar: barRect and the field in drawing-area cells, the
// buttons in screen cells.
struct findBarLayout {
  widgets::Rect barRect;
  int64_t inputX = 0;
  int64_t inputW = 0;
  HitRegion btnToggle, btnPrev, btnNext, btnClose;
};

// The frame, toggle, count and buttons of a find (3 rows) or replace (4 rows) bar at the
// top right of s. No borders: the single-line set.
findBarLayout renderFindBar(widgets::Surface& s, const std::optional<term::BorderSet>& borders,
                            std::string_view query, int64_t current, int64_t count, bool replaceMode,
                            bool togglePresent);
// A space and the glyph at x, cut at limit; the region covers the glyph alone. Returns
// the column after the glyph.
std::pair<int64_t, HitRegion> drawFindBarButton(widgets::Surface& s, int64_t x, int64_t y,
                                                std::string_view glyph, int64_t limit);
// A query field of a bar; a field too narrow for its inline buttons and 4 columns of
// text is drawn without them.
void renderFindBarInput(widgets::Surface& s, widgets::InputWidget& in, int64_t x, int64_t y, int64_t width);

// The hits are shared with the pane that shows them, not copied.
using FindHits = std::function<HitList(const std::string& query, const SearchOptions& opts)>;
using ShowHit = std::function<void(const FindMatch& m)>;

// What both bars do with their hit list. A search takes new hits, goes back to the
// first when the index ran past the end, and shows the current one.
void searchHits(const FindHits& find, const ShowHit& show, const std::string& query,
                const SearchOptions& opts, HitList& hits, int64_t& current);
// New hits without showing one, the index kept in range; nothing for an empty query.
void refreshHits(const FindHits& find, const std::string& query, const SearchOptions& opts,
                 HitList& hits, int64_t& current);
// Previous or next with wrap-around, then shows it; nothing without hits.
void stepHits(const ShowHit& show, const HitList& hits, int64_t& current, bool forward);

class FindBarWidget : public BaseWidget,
                      public widgets::FocusableWidget,
                      public widgets::CursorPositioner,
                      public widgets::PointerCaptureOwner,
                      public widgets::PointerCaptureCanceler,
                      public widgets::ControlModifiersHolder {
 public:
  std::shared_ptr<widgets::InputWidget> Input;
  HitList Matches;
  int64_t Current = 0;
  SearchOptions Options;
  std::optional<term::BorderSet> Borders;
  FindHits OnSearch;
  ShowHit OnNavigate;
  // For the host; the bar never calls it.
  std::function<void()> OnEditorTabChange;
  std::function<void()> OnDismiss;
  // No delay: every search runs at once, inside the event that asked for it.
  Debouncer Debounce;
  // Set when there is a replace bar to switch to; shows the toggle at the left edge.
  std::function<void()> OnToggleReplace;
  findBarLayout layout;

  FindBarWidget();

  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  // A bar is unfocused only by a press outside it.
  void SetFocused(bool f) override;
  void Focus() { SetFocused(true); }
  std::shared_ptr<widgets::InputWidget> FocusedInput() { return focused_ ? Input : nullptr; }
  widgets::CursorPos CursorPosition() override;
  std::string Query() const { return Input->Text(); }
  int64_t CurrentMatch() const { return Current; }
  // Searches again without moving the editor; the current index is kept in range.
  void Refresh();
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool CancelPointerCapture() override { return Input->CancelPointerCapture(); }
  bool OwnsPointerCapture() override { return Input->OwnsPointerCapture(); }
  void SetControlModifiers(std::shared_ptr<const uint16_t> mask) override {
    Input->SetControlModifiers(mask);
  }

  // Current to 0, then a search that moves to the current hit.
  void search();
  void step(bool forward);
  void toggleOption(bool regex);

 private:
  void doSearch();
  void syncMarks();
  widgets::EventResult handleKey(const tui::KeyEvent& k);
  widgets::EventResult handleMouse(const tui::Event& ev, const tui::MouseEvent& m);

  bool focused_ = true;
};

std::shared_ptr<FindBarWidget> NewFindBarWidget();

}  // namespace zuv::ui
