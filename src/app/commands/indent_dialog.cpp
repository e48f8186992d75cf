/*
 * Builds a modal dialog from two tab strips, one for spaces or tabs and one for the size, and
 * hands the choice to a callback. The start values are read from the editor pane once, on opening;
 * clicks then only move the active tab, and Apply reads the answer back from the strips. Auto
 * leaves the strips aside and guesses from the lines of the active document. The button and
 * dismiss handlers share one record, so that only the first way out has an effect.
 */
#include "app/commands/indent_dialog.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/shell/app.h"
#include "core/buffer/buffer.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/containers.h"
#include "widgets/dialog.h"
#include "widgets/tabs.h"

namespace zuv::app {

namespace {

// The text of each number doubles as the id of its tab, and Apply walks this list to turn the
// active id back into a number.
constexpr int kSizes[] = {1, 2, 3, 4, 6, 8};

std::shared_ptr<widgets::TabsWidget> centredTabs(std::vector<widgets::TabItem> items) {
  widgets::TabsConfig c;
  c.Items = std::move(items);
  c.Align = "center";
  return std::make_shared<widgets::TabsWidget>(std::move(c));
}

// The pane of the active text tab, when it shows a document.
ui::EditorPaneWidget* documentPane(App& app) {
  if (!app.EditorGroup || !app.EditorGroup->Editor || !app.EditorGroup->Editor->Buf) return nullptr;
  auto* t = app.EditorGroup->activeTab();
  // A tab with Content of its own is not showing the pane, so its buffer would be the wrong text
  // to guess from.
  return t && !t->Content ? app.EditorGroup->Editor.get() : nullptr;
}

}  // namespace

void showIndentDialog(App& app, const std::string& title, std::function<void(bool useTabs, int size)> done) {
  bool useTabs = false;
  int initial = 4;
  if (app.EditorGroup && app.EditorGroup->Editor) {
    useTabs = app.EditorGroup->Editor->UseTabs;
    initial = static_cast<int>(app.EditorGroup->Editor->TabSize);
  }
  // Only a pane that reports 0 or less needs the setting. Without a pane the size is already 4 and
  // stays so, even when the setting says 2.
  if (initial <= 0) initial = app.Settings.Editor.TabSize;

  auto kind = centredTabs({{"spaces", std::string(i18n::Text("options.spaces"))},
                           {"tabs", std::string(i18n::Text("options.tabs"))}});
  kind->SetActive(useTabs ? "tabs" : "spaces");
  std::vector<widgets::TabItem> sizeItems;
  // The third field marks the active tab. A size that is not offered, such as 5, marks none, and
  // the strip opens without a choice.
  for (int n : kSizes) sizeItems.push_back({std::to_string(n), std::to_string(n), n == initial});
  auto sizes = centredTabs(std::move(sizeItems));

  // The strips belong to the dialog; their callbacks must not keep them alive.
  std::weak_ptr<widgets::TabsWidget> kindRef = kind, sizesRef = sizes;
  kind->Config.OnTabClick = [kindRef](int64_t i) {
    if (auto k = kindRef.lock()) k->SetActive(i == 0 ? "spaces" : "tabs");
  };
  sizes->Config.OnTabClick = [sizesRef](int64_t i) {
    auto s = sizesRef.lock();
    // The index is checked before it is used on Items; index 5, for example, picks the sixth size,
    // 8.
    if (s && i >= 0 && i < static_cast<int64_t>(s->Config.Items.size())) s->SetActive(s->Config.Items[i].ID);
  };

  App* a = &app;
  // Every way out closes the dialog first, once; the callback runs after that, at most
  // once. A button of a dialog already closed does nothing.
  struct Outcome {
    std::function<void(bool, int)> done;
    bool closed = false;
  };
  // Held by shared pointer because the handlers are copied into the buttons. With a record in each
  // copy, every way out could succeed once.
  auto outcome = std::make_shared<Outcome>(Outcome{std::move(done)});
  auto close = [a, outcome] {
    // The flag is set before the dialog is dismissed, so if dismissing leads back here through
    // OnDismiss, the second call returns false and does not dismiss whatever lies underneath.
    if (std::exchange(outcome->closed, true)) return false;
    a->DismissDialog();
    return true;
  };
  auto finish = [close, outcome](bool tabs, int size) {
    if (close() && outcome->done) outcome->done(tabs, size);
  };
  auto apply = [finish, kindRef, sizesRef, initial] {
    auto k = kindRef.lock();
    auto s = sizesRef.lock();
    if (!k || !s) return;
    // Starts from the opening size, so that a pane size of 5, for which no tab is active, comes
    // back unchanged when the user picks nothing.
    int size = initial;
    for (int n : kSizes) {
      if (std::to_string(n) == s->ActiveID()) {
        size = n;
        break;
      }
    }
    finish(k->ActiveID() == "tabs", size);
  };
  auto autoDetect = [a, finish, initial] {
    // Looked up when the button is pressed, not when the dialog opens. Without a document this
    // returns before finish(), so the dialog stays open and its other buttons still work.
    auto* pane = documentPane(*a);
    if (!pane) return;
    buffer::Indent guess = buffer::DetectIndent(pane->Buf->Lines());
    // A guess without a width keeps the opening size: a text with no indentation in a pane of size
    // 6 gives spaces and 6.
    finish(guess.UseTabs, guess.Width > 0 ? guess.Width : initial);
  };

  auto content = widgets::NewVStackWidget({kind, sizes});
  content->Gap = 1;
  auto dlg = widgets::NewDialogWidget(40, app.Borders);
  dlg->Title = title;
  dlg->SetContent(content);
  dlg->Buttons = {{std::string(i18n::Text("general.cancelButton")), [close] { close(); }},
                  {std::string(i18n::Text("options.aUto")), autoDetect},
                  {std::string(i18n::Text("general.applyButton")), apply}};
  dlg->OnDismiss = [close] { close(); };
  dlg->Build();
  app.ShowDialog(ui::NewWidgetAdapter(dlg));
}

}  // namespace zuv::app
