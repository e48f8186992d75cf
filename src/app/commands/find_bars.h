// The find and replace bars over the editor as the application opens and wires them:
// what a query finds in the active document, how a hit is shown, replacing, how the two
// bars hand over to each other, keeping the hits current after edits, and the search
// commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/find_bar.h"
#include "ui/panels/find_bar.h"
#include "ui/panels/replace_bar.h"
#include "ui/workbench/capabilities.h"

namespace zuv::app {

class App;

// The find bar widget answering as the application's FindBar: the widget's callbacks
// call the seam's fields, so a host may switch one off by clearing it.
class AppFindBar : public ui::FindBarWidget, public FindBar, public ui::InputHolder {
 public:
  using FindBar::OnDismiss;
  using FindBar::OnEditorTabChange;
  using FindBar::OnNavigate;
  using FindBar::OnSearch;

  AppFindBar();
  static std::shared_ptr<AppFindBar> New();

  ui::FindBarWidget& bar() { return *this; }
  std::string Query() override { return ui::FindBarWidget::Query(); }
  int64_t CurrentMatch() const override { return ui::FindBarWidget::CurrentMatch(); }
  void Refresh() override { ui::FindBarWidget::Refresh(); }
  bool Step(bool forward) override {
    ui::FindBarWidget::step(forward);
    return true;
  }
  void SetBorders(const term::BorderSet& b) override { ui::FindBarWidget::Borders = b; }
  widgets::InputWidget& Input() override { return *ui::FindBarWidget::Input; }
  const ui::HitList& Matches() const override { return ui::FindBarWidget::Matches; }
  widgets::WidgetPtr Widget() override { return self_.lock(); }
  std::shared_ptr<widgets::InputWidget> FocusedInput() override { return ui::FindBarWidget::FocusedInput(); }

 private:
  std::weak_ptr<AppFindBar> self_;
};

class AppReplaceBar : public ui::ReplaceBarWidget, public findBar, public ui::InputHolder {
 public:
  std::string Query() override { return ui::ReplaceBarWidget::Query(); }
  int64_t CurrentMatch() const override { return ui::ReplaceBarWidget::CurrentMatch(); }
  void Refresh() override { ui::ReplaceBarWidget::Refresh(); }
  bool Step(bool forward) override {
    ui::ReplaceBarWidget::step(forward);
    return true;
  }
  std::shared_ptr<widgets::InputWidget> FocusedInput() override {
    return ui::ReplaceBarWidget::FocusedInput();
  }
};

// "search.find": the open bar takes the selection, a diff tab gets the diff view's find
// bar, else a new find bar (navigation off while it takes the selection).
void OpenFind(App& app);
// "search.replace": the open replace bar takes the selection, the find bar switches
// over, else a new replace bar (which moves to its first hit).
void OpenFindReplace(App& app);
std::shared_ptr<AppFindBar> newFindBar(App& app);
std::shared_ptr<AppReplaceBar> newReplaceBar(App& app);
// The switch callbacks of a pair; each carries text, options, hits and index across.
void linkFindReplaceBars(App& app, const std::shared_ptr<AppFindBar>& find,
                         const std::shared_ptr<AppReplaceBar>& replace);
// Prefills only over an editable document.
void prefillReplaceInput(App& app, widgets::InputWidget& in);
// After a change of the active document: when a bar or the pane shows hits, marks them
// stale and refreshes them 150 ms after the last change.
void scheduleFindRefresh(App& app);
void refreshFind(App& app);
// "search.clear": the Search panel's pending replace, query and rows, and the editor's
// highlights.
void ClearGlobalSearch(App& app);

}  // namespace zuv::app
