// Dialogs, drawers and where the focus goes when they close.
#include <algorithm>
#include <string>
#include <utility>

#include "app/shell/app.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/dialog.h"
#include "widgets/input.h"
#include "widgets/keyvalue.h"
#include "widgets/labels.h"
#include "widgets/select.h"

namespace zuv::app {
namespace {

// Dialog handlers reach the application through a plain pointer: it outlives every
// overlay, and a handle held by the dialog tree would make a cycle.
std::function<void()> dismisser(App* a) {
  return [a] { a->DismissDialog(); };
}

// Compares identity between a shared handle and a raw pointer. A null handle matches nothing, not
// even a null pointer.
bool same(const widgets::WidgetPtr& w, const widgets::Widget* p) { return w && w.get() == p; }

}  // namespace

// The overlay goes on the stack before the focus moves, so the widget focused until then can be
// handed back when the overlay is popped. Without a root or a widget nothing happens.
void App::ShowDialog(const widgets::WidgetPtr& w) {
  if (!Root || !w) return;
  Root->PushOverlay({w, true});
  Root->SetFocus(w);
}

void App::ShowFindBar(const widgets::WidgetPtr& w) {
  if (!Root || !w) return;
  // The flag is false and the focus is not moved here, unlike in ShowDialog.
  Root->PushOverlay({w, false});
}

// The stack holds the adapter, not the drawer. Overlays are matched by identity, so a caller that
// wants to remove this one later needs the returned handle.
std::shared_ptr<ui::WidgetAdapter> App::ShowDrawer(const std::shared_ptr<widgets::DrawerWidget>& drawer) {
  auto adapter = ui::NewWidgetAdapter(drawer);
  ShowDialog(adapter);
  return adapter;
}

void App::ClosePluginDrawer() {
  if (!pluginDrawer) return;
  // The member is emptied before anything else is called, so a nested call returns at the check
  // above. The local handle keeps the drawer alive until the end.
  auto drawer = std::move(pluginDrawer);
  pluginDrawer.reset();
  // Must be read before the removal. If something else had the focus, such as a dialog above the
  // drawer, it keeps it.
  bool held = Root && same(Root->Focused, drawer.get());
  widgets::WidgetPtr back = Root ? Root->RemoveOverlay(drawer.get()) : nullptr;
  if (auto panel = std::move(pluginDrawerPanel)) {
    pluginDrawerPanel.reset();
    panel->Close();
  }
  if (held) restoreFocus(back);
}

// Closes the topmost overlay, whatever it is, and moves the focus to the widget the stack hands
// back.
void App::DismissDialog() {
  // Only when the palette itself is on top: closing a dialog opened over it leaves the palette's
  // state and task alone. The task is released before the reset, which would otherwise lose it.
  if (quickOpen.palette && Root && Root->TopOverlayWidget() == quickOpen.palette) {
    if (quickOpen.task.Close) releaseTask(quickOpen.task);
    quickOpen = {};
  }
  approvalDialog.reset();
  widgets::WidgetPtr back = Root ? Root->PopOverlay() : nullptr;
  restoreFocus(back);
}

// Accepts an open overlay, the visible sidebar or its active panel, and the shown bottom panel or
// its active panel. Anything else, including null and a panel that is no longer active, is
// refused, and restoreFocus then goes to the editor.
bool App::canRestoreFocus(const widgets::WidgetPtr& w) const {
  if (!w) return false;
  if (Root)
    for (const auto& o : Root->Overlays)
      if (o.Widget == w) return true;
  if (Sidebar && Sidebar->Visible && (same(w, Sidebar.get()) || w == Sidebar->ActiveWidget())) return true;
  if (!ContentSplit || !ContentSplit->ShowBottom) return false;
  if (!BottomPanel) return false;
  if (same(w, BottomPanel.get())) return true;
  if (w != BottomPanel->ActiveWidget()) return false;
  // A terminal list without terminals has nothing to type into.
  if (w == BottomPanel->PanelWidget("terminal")) return !Terminals.empty();
  return true;
}

void App::restoreFocus(const widgets::WidgetPtr& w) {
  if (canRestoreFocus(w)) {
    Root->SetFocus(w);
    return;
  }
  // Also reached when there is no root, since DismissDialog then passes null.
  focusEditor();
}

void App::ShowInputDialog(const std::string& title, const std::string& placeholder, const std::string& initial,
                          std::function<void(const std::string&)> onSubmit) {
  ShowInputDialogEx(title, placeholder, initial, std::string(i18n::Text("general.save")), std::move(onSubmit));
}

void App::ShowInputDialogEx(const std::string& title, const std::string& placeholder, const std::string& initial,
                            const std::string& confirmLabel, std::function<void(const std::string&)> onSubmit) {
  widgets::InputConfig ic;
  ic.Prefix = " \u276F ";
  ic.Placeholder = placeholder;
  auto input = widgets::NewInputWidget(std::move(ic));
  input->SetText(initial);
  // The input's own config stores the submit handler, so a shared handle inside it would keep the
  // input alive for good.
  std::weak_ptr<widgets::InputWidget> weak = input;
  App* a = this;
  // Shared by the Enter key and the confirm button. Empty text does nothing: the dialog stays open
  // and the callback is not run.
  auto submit = [a, weak, onSubmit = std::move(onSubmit)] {
    auto in = weak.lock();
    if (!in) return;
    // Copied out while the input is held, before the dialog is dismissed.
    std::string text = in->Text();
    if (text.empty()) return;
    // Gone first, so a callback that opens another dialog returns to the right focus.
    a->DismissDialog();
    if (onSubmit) onSubmit(text);
  };
  input->Config.OnSubmit = [submit](const std::string&) { submit(); };

  auto dlg = widgets::NewDialogWidget(50, Borders);
  dlg->Title = title;
  dlg->SetContent(input);
  dlg->Buttons = {{std::string(i18n::Text("general.cancelButton")), dismisser(a)}, {"&" + confirmLabel, submit}};
  dlg->OnDismiss = dismisser(a);
  dlg->Build();
  ShowDialog(ui::NewWidgetAdapter(dlg));
}

void App::ShowInfoDialogEx(const std::string& title, const std::vector<widgets::KeyValueEntry>& entries,
                           bool invertStyles) {
  auto list = widgets::NewKeyValueListWidget(entries);
  list->InvertStyles = invertStyles;
  ShowClosableDialog(title, list);
}

void App::ShowClosableDialog(const std::string& title, const widgets::WidgetPtr& content) {
  auto dlg = widgets::NewDialogWidget(60, Borders);
  dlg->Title = title;
  dlg->SetContent(content);
  dlg->Buttons = {{std::string(i18n::Text("general.closeButton")), dismisser(this)}};
  dlg->OnDismiss = dismisser(this);
  dlg->Build();
  ShowDialog(ui::NewWidgetAdapter(dlg));
}

// Unlike in the other dialogs here, a button closes nothing by itself: each handler has to dismiss
// the dialog. The dialog's own dismissal is wired here.
std::shared_ptr<widgets::DialogWidget> App::ShowConfirmDialogEx(const std::string& title, const std::string& message,
                                                                const std::vector<std::string>& labels,
                                                                const std::vector<std::function<void()>>& handlers,
                                                                size_t focus) {
  auto dlg = widgets::NewDialogWidget(50, Borders);
  dlg->Title = title;
  dlg->SetContent(std::make_shared<widgets::ParagraphWidget>(message));
  // With three labels and two handlers, the third button gets an empty function. Handlers beyond
  // the labels are ignored.
  for (size_t i = 0; i < labels.size(); i++)
    dlg->Buttons.push_back({"&" + labels[i], i < handlers.size() ? handlers[i] : std::function<void()>{}});
  dlg->OnDismiss = dismisser(this);
  dlg->Build();
  auto adapter = ui::NewWidgetAdapter(dlg);
  // The footer is read after Build, once the buttons are in place. An index past its children
  // leaves the adapter's focus as it was.
  if (auto footer = dlg->Footer(); footer && focus < footer->Children.size())
    adapter->Focus().Focus(footer->Children[focus].get());
  ShowDialog(adapter);
  return dlg;
}

// A confirm dialog whose buttons act only when userOnly lets them. A refused press runs no
// handler, so the dialog stays open; dismissing it is not guarded.
std::shared_ptr<widgets::DialogWidget> App::ShowUserQuestion(
    const std::string& title, const std::string& message, const std::vector<std::string>& labels,
    const std::vector<std::function<void()>>& handlers, size_t focus) {
  std::vector<std::function<void()>> guarded;
  guarded.reserve(handlers.size());
  for (const auto& h : handlers) guarded.push_back(userOnly(h));
  return ShowConfirmDialogEx(title, message, labels, guarded, focus);
}

// Without a registry or a MayExecute hook, every command may run.
bool App::mayRun(std::string_view id) { return !Reg || !Reg->MayExecute || Reg->MayExecute(id); }

// With no hook installed the result is an empty error, which means no refusal.
base::Error App::writeRefusal(const std::string& path) {
  return pluginHooks.writeRefusal ? pluginHooks.writeRefusal(path) : base::Error{};
}

base::Error App::workspaceRefusal(const std::vector<std::string>& folders) {
  return pluginHooks.workspaceRefusal ? pluginHooks.workspaceRefusal(folders) : base::Error{};
}

// The command is checked first; if it may not run, the git hook is not asked and trees is left
// untouched.
bool App::mayRunGit(std::string_view id, const std::string& dir, const std::vector<std::string>& args,
                    std::vector<std::string>* trees) {
  if (!mayRun(id)) return false;
  return !pluginHooks.gitRefusal || !pluginHooks.gitRefusal(dir, args, trees);
}

// Returns an empty function when there are no trees or no hook, so a caller has to test it before
// calling.
std::function<base::Error()> App::gitPlantWatch(std::vector<std::string> trees) {
  if (trees.empty() || !pluginHooks.gitPlantWatch) return nullptr;
  // Several steps may write one tree: it is looked over once.
  std::sort(trees.begin(), trees.end());
  // unique drops only neighbouring duplicates, hence the sort: b, a, b becomes a, b, b and then a,
  // b.
  trees.erase(std::unique(trees.begin(), trees.end()), trees.end());
  return pluginHooks.gitPlantWatch(std::move(trees));
}

std::function<void()> App::userOnly(std::function<void()> f) {
  return [this, f = std::move(f)] {
    // Asked at each call, not when the handler is wrapped, so the answer fits the moment of the
    // press.
    if (pluginHooks.userOnlyRefused && pluginHooks.userOnlyRefused()) return;
    // Handlers close their dialog, which destroys this wrapper: run a copy.
    auto run = f;
    if (run) run();
  };
}

// The hook is asked now, and what it returns can run work later. Without one the fallback runs the
// work directly, so the result can be called without a test.
std::function<void(const std::function<void()>&)> App::carryAct() {
  if (auto carried = pluginHooks.carryAct ? pluginHooks.carryAct() : nullptr) return carried;
  return [](const std::function<void()>& f) { f(); };
}

void App::ShowSelectDialog(const std::string& title, const std::vector<widgets::SelectItem>& items,
                           std::function<void(const std::string&)> onSelect,
                           std::function<void(const std::string&)> onChange) {
  App* a = this;
  widgets::SelectConfig sc;
  sc.Items = items;
  sc.OnSelect = [a, onSelect = std::move(onSelect)](const std::string& id) {
    // Dismissed first, so a dialog opened by onSelect is not the one this call pops.
    a->DismissDialog();
    if (onSelect) onSelect(id);
  };
  sc.OnChange = std::move(onChange);
  // Set on the list and again on the dialog below, so a dismissal reported by either closes the
  // overlay. There are no buttons.
  sc.OnDismiss = dismisser(a);
  auto dlg = widgets::NewDialogWidget(50, Borders);
  dlg->Title = title;
  dlg->SetContent(widgets::NewSelectWidget(std::move(sc)));
  dlg->OnDismiss = dismisser(a);
  dlg->Build();
  ShowDialog(ui::NewWidgetAdapter(dlg));
}

}  // namespace zuv::app
