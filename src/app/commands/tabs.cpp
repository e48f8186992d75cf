// Tab cycling by focus region, closing tabs and quitting with unsaved changes.
#include "app/shell/app.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "widgets/dialog.h"

namespace zuv::app {

namespace {

// Works on the bottom panel and the sidebar alike; Panel needs NextPanel, PrevPanel and
// ActiveWidget.
template <class Panel>
void cyclePanel(App& app, Panel& p, bool next) {
  if (next) {
    p.NextPanel();
  } else {
    p.PrevPanel();
  }
  // Focus follows the new panel, so that repeating the command finds the same region focused and
  // goes on from there. A panel without an active widget leaves the focus where it was.
  if (auto w = p.ActiveWidget(); w && app.Root) app.Root->SetFocus(w);
}

// The focused region decides what is cycled. If the region's panel does not exist, or the focus is
// anywhere else, the editor tabs are used.
void cycleTab(App& app, bool next) {
  std::string region = app.focusedRegion();
  if (region == "bottom" && app.BottomPanel) return cyclePanel(app, *app.BottomPanel, next);
  if (region == "sidebar" && app.Sidebar) return cyclePanel(app, *app.Sidebar, next);
  auto& g = app.EditorGroup;
  if (!g || g->TabCount() < 2) return;
  int n = g->TabCount();
  // Adding n before the remainder keeps the value from going negative: with 3 tabs, going back
  // from index 0 gives (0 + 3 - 1) % 3 = 2, where -1 % 3 would be -1 in C++.
  g->SwitchTab(next ? (g->ActiveTabIndex() + 1) % n : (g->ActiveTabIndex() + n - 1) % n);
}

bool unsaved(const ui::editorTab& t) { return t.Buf && t.Buf->Dirty; }

// A tab that shows its buffer through a content widget (a live diff) still loses
// edits when closed, unless another open tab shows the same buffer.
bool losesEdits(const ui::EditorGroupWidget& g, size_t i) {
  const auto& t = g.tabs[i];
  if (!unsaved(t)) return false;
  // A plain tab counts without a look at the others. With a file tab and a live diff on one dirty
  // buffer, the file tab answers true and the diff false, so the buffer is still reported once.
  if (!t.Content) return true;
  for (size_t j = 0; j < g.tabs.size(); j++) {
    if (j != i && g.tabs[j].Buf == t.Buf) return false;
  }
  return true;
}

// Ignores whether there are edits: a clean untitled tab is unnamed as well. A tab with a content
// widget never is.
bool isUnnamed(const ui::editorTab& t) { return !t.Content && t.Buf && (t.Virtual || t.FilePath.empty()); }

// Wraps a button handler so that the question is gone before f runs, which leaves f free to open a
// dialog of its own. A null f makes a button that just closes the question.
std::function<void()> closing(App& app, std::function<void()> f) {
  return [a = &app, f = std::move(f)] {
    a->DismissDialog();
    if (f) f();
  };
}

}  // namespace

void App::contextNextTab() { cycleTab(*this, true); }
void App::contextPrevTab() { cycleTab(*this, false); }

void App::CloseTab() {
  auto& g = EditorGroup;
  if (!g) return;
  // t is used just for this check. The handlers below run later, when the tabs may have changed,
  // and look up the active tab again.
  auto* t = g->activeTab();
  if (!t || !losesEdits(*g, static_cast<size_t>(g->ActiveTabIndex()))) {
    g->CloseTab();
    return;
  }
  std::string message = i18n::Format("dialog.saveChangesTo", {{"name", g->ActiveFileName()}});
  // Enter keeps the tab and its edits: Cancel has the focus.
  ShowUserQuestion("", message,
                   {std::string(i18n::Text("general.discard")), std::string(i18n::Text("general.cancel")),
                    std::string(i18n::Text("general.save"))},
                   {closing(*this,
                            [this] {
                              if (EditorGroup) EditorGroup->CloseTab();
                            }),
                    closing(*this, nullptr), closing(*this, [this] {
                      if (Reg) {
                        // Saving goes through the registered command, so the button does the same
                        // as the user's own save.
                        auto [c, ok] = Reg->Get("file.save");
                        if (ok && c.Handler) c.Handler();
                      }
                      if (!EditorGroup) return;
                      int i = EditorGroup->ActiveTabIndex();
                      auto* now = EditorGroup->activeTab();
                      // The save may have failed or may still be waiting for a name. The edits are
                      // then still at risk, and the tab stays open.
                      if (!now || !losesEdits(*EditorGroup, static_cast<size_t>(i))) EditorGroup->CloseTab();
                    })},
                   1);
}

namespace {

void closeSeveral(App& app, bool others) {
  auto& g = app.EditorGroup;
  if (!g) return;
  bool ask = false;
  for (size_t i = 0; i < g->tabs.size(); i++) {
    if (others && static_cast<int>(i) == g->ActiveTabIndex()) continue;
    // Tests unsaved and not losesEdits, because several tabs close together: another tab showing
    // the same buffer may be among those being closed, and then it would not keep the edits.
    if (unsaved(g->tabs[i])) ask = true;
  }
  if (!ask) {
    if (others) {
      g->CloseOtherTabs();
    } else {
      g->CloseAllTabs();
    }
    return;
  }
  // The handlers run after this function has returned, so they hold the App by pointer and check
  // the editor group again.
  App* a = &app;
  app.ShowUserQuestion(
      "",
      std::string(i18n::Text(others ? "dialog.otherTabsHaveUnsavedChanges" : "dialog.youHaveUnsavedChanges")),
      {std::string(i18n::Text("general.abort")), std::string(i18n::Text("dialog.closeSaved")),
       std::string(i18n::Text("dialog.discardAll"))},
      {closing(app, nullptr), closing(app,
                                      [a, others] {
                                        if (!a->EditorGroup) return;
                                        if (others) {
                                          a->EditorGroup->CloseOtherSaved();
                                        } else {
                                          a->EditorGroup->CloseAllSaved();
                                        }
                                      }),
       closing(app, [a, others] {
         if (!a->EditorGroup) return;
         if (others) {
           a->EditorGroup->CloseOtherTabs();
         } else {
           a->EditorGroup->CloseAllTabs();
         }
       })});
}

}  // namespace

void App::CloseOtherTabs() { closeSeveral(*this, true); }
void App::CloseAllTabs() { closeSeveral(*this, false); }

void App::Quit() {
  // No quitting while an update is being installed; installUpdateHooks supplies this check.
  if (updateInstalling && updateInstalling()) return;
  if (quitPending) {
    // The quit key again while the question is open: quit without saving. That is the
    // user's key only; a plugin's quit leaves the question open.
    if (pluginHooks.userOnlyRefused && pluginHooks.userOnlyRefused()) return;
    // The pending action is the one given to quitWithAction, which may be a restart after an
    // update, so the second press finishes that and not a plain quit. Running a copy keeps it
    // valid if quitAction is cleared meanwhile.
    auto action = quitAction;
    if (action) action();
    return;
  }
  quitWithAction([this] { forceQuit(); });
}

// Runs action at once when no edits would be lost, otherwise after the user agrees. Until then
// quitPending and quitAction remember the request for a second press of the quit key.
void App::quitWithAction(std::function<void()> action) {
  bool ask = false;
  bool anyUnnamed = false;
  if (EditorGroup) {
    for (size_t i = 0; i < EditorGroup->tabs.size(); i++) {
      if (losesEdits(*EditorGroup, i)) ask = true;
      if (isUnnamed(EditorGroup->tabs[i])) anyUnnamed = true;
    }
  }
  if (!ask) {
    if (action) action();
    return;
  }
  quitPending = true;
  quitAction = action;
  auto cancel = [this] {
    quitPending = false;
    quitAction = nullptr;
    DismissDialog();
  };
  std::vector<std::string> labels{std::string(i18n::Text("general.cancel")), std::string(i18n::Text("general.quit"))};
  std::vector<std::function<void()>> handlers{cancel, action};
  const auto& ed = Settings.Editor;
  // With both settings on, a single unnamed tab removes the save-all button, since saving it would
  // need a name.
  if (ed.SaveAllOnQuit && (!ed.SaveAllOnQuitExceptUnnamed || !anyUnnamed)) {
    labels.push_back(std::string(i18n::Text("dialog.saveAllQuit")));
    handlers.push_back([this, cancel, action] {
      // The question has to go before the top overlay is recorded. Taken earlier, base would be
      // the question itself, and saveAllAndQuit would stop at its first comparison.
      cancel();
      std::weak_ptr<widgets::Widget> base;
      if (Root) base = Root->TopOverlayWidget();
      saveAllAndQuit(action, base);
    });
  }
  std::string message;
  if (Reg) {
    auto [c, ok] = Reg->Get("editor.quit");
    if (ok && !c.Shortcut.empty()) message = i18n::Format("dialog.pressCtrlQToForceQuit", {{"shortcut", c.Shortcut}});
  }
  auto dlg = ShowUserQuestion(std::string(i18n::Text("dialog.unsavedChanges")), message, labels, handlers);
  // Dismissing the dialog must reset the pending state just as Cancel does, or the next quit key
  // would quit without asking.
  if (dlg) dlg->OnDismiss = cancel;
}

// Saves one tab per call and passes itself to saveFile as the continuation. The tabs are scanned
// afresh each time, and action runs once none would lose edits.
void App::saveAllAndQuit(std::function<void()> action, std::weak_ptr<widgets::Widget> base) {
  widgets::WidgetPtr top = Root ? Root->TopOverlayWidget() : nullptr;
  // A dialog a save opened is still showing: the chain ends here.
  if (top != base.lock()) return;
  if (!EditorGroup) return;
  // Named files go first, so the ones that need no name are written before a dialog can end the
  // chain. With a changed untitled tab at 0 and a changed a.txt at 1, index 1 is saved first.
  int pick = -1;
  for (size_t i = 0; i < EditorGroup->tabs.size() && pick < 0; i++) {
    const auto& t = EditorGroup->tabs[i];
    if (losesEdits(*EditorGroup, i) && !isUnnamed(t)) pick = static_cast<int>(i);
  }
  for (size_t i = 0; i < EditorGroup->tabs.size() && pick < 0; i++) {
    if (losesEdits(*EditorGroup, i)) pick = static_cast<int>(i);
  }
  if (pick < 0) {
    if (action) action();
    return;
  }
  // saveFile is not told which tab to save, so the picked one is made active first.
  EditorGroup->SwitchTab(pick);
  saveFile([this, action, base] { saveAllAndQuit(action, base); });
}

// Asks nothing; any question about unsaved edits has to come before this call.
void App::forceQuit() {
  CloseAllTerminals();
  if (Running) Running->store(false);
}

}  // namespace zuv::app
