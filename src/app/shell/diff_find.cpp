// The find bar of a diff view, and the query taken from the editor's selection.
#include <string>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/find_bar.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"
#include "widgets/input.h"

namespace zuv::app {

std::string App::selectedSearchText() {
  if (!EditorGroup) return {};
  std::string s = EditorGroup->SelectedText();
  // A multi-line selection never becomes a query.
  if (s.find_first_of("\r\n") != std::string::npos) return {};
  return s;
}

void App::prefillSearchInput(widgets::InputWidget& in) {
  const std::string s = selectedSearchText();
  // Equal text is not set again, so no search runs.
  if (s.empty() || in.Text() == s) return;
  in.SetText(s);
}

void App::showDiffFindBar(const std::shared_ptr<ui::DiffEditorWidget>& dv) {
  if (!dv || !newFindBarWidget) return;
  auto bar = newFindBarWidget();
  if (!bar) return;
  if (Root) bar->Input().SetControlModifiers(Root->ControlModifiers);
  bar->SetBorders(Borders);

  // The bar and the view refer to each other weakly; the view's recompute hook holds
  // the bar until the bar is dismissed or the view goes.
  std::weak_ptr<ui::DiffEditorWidget> wv = dv;
  std::weak_ptr<FindBar> wb = bar;
  App* a = this;
  bar->OnSearch = [a, wv](const std::string& query, const ui::SearchOptions& opts) -> ui::HitList {
    auto v = wv.lock();
    if (!v) return {};
    auto left = ui::FindInLines(v->LeftLines(), query, opts);
    if (!left) {
      a->reportInvalidPattern(left.error().message());
      return {};
    }
    a->patternCompiled();
    auto right = ui::FindInLines(v->RightLines(), query, opts);
    return v->SetSearchMatches(std::move(*left), right ? std::move(*right) : std::vector<ui::FindMatch>{});
  };
  auto navigate = [wv, wb](const ui::FindMatch& m) {
    auto v = wv.lock();
    auto b = wb.lock();
    if (!v || !b) return;
    v->SetActiveMatch(b->CurrentMatch());
    v->ScrollToLine(m.Line);
  };
  bar->OnDismiss = [a, wv, wb] {
    auto keep = wb.lock();  // popping the overlay may drop the last other handle
    auto v = wv.lock();
    if (v) v->OnRecompute = nullptr;
    a->DismissDialog();
    if (v) v->ClearSearch();
  };
  dv->OnRecompute = [bar, wv] {
    auto v = wv.lock();
    if (!v) return;
    bar->Refresh();
    if (!bar->Matches().empty()) v->SetActiveMatch(bar->CurrentMatch());
  };
  // Prefilling searches but must not scroll the view.
  bar->OnNavigate = nullptr;
  prefillSearchInput(bar->Input());
  bar->OnNavigate = navigate;
  ShowFindBar(bar->Widget());
}

}  // namespace zuv::app
