// The Output panel's commands and the focus moves they need.
#include <string>

#include "app/shell/app.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/panels/output_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"

namespace zuv::app {

// Names the region holding the focus. Focus on anything unrecognised, or no focus at all, counts
// as "editor".
std::string App::focusedRegion() const {
  if (!Root || !Root->Focused) return "editor";
  const auto& f = Root->Focused;
  // The container itself or its active panel's widget may hold the focus. f is not null here, so a
  // sidebar without an active widget cannot match by accident.
  if (Sidebar && (f.get() == static_cast<widgets::Widget*>(Sidebar.get()) || f == Sidebar->ActiveWidget()))
    return "sidebar";
  // Compared separately, so this tree counts as sidebar even when it is not the sidebar's active
  // widget.
  if (viewHooks.pluginsInstalledTree && f == viewHooks.pluginsInstalledTree()) return "sidebar";
  if (BottomPanel &&
      (f.get() == static_cast<widgets::Widget*>(BottomPanel.get()) || f == BottomPanel->ActiveWidget()))
    return "bottom";
  return "editor";
}

// Opens the bottom part first, even if no widget can then take the focus.
void App::FocusPanel() {
  if (ContentSplit && !ContentSplit->ShowBottom) ContentSplit->ShowBottom = true;
  if (!Root || !BottomPanel) return;
  if (auto w = BottomPanel->ActiveWidget()) Root->SetFocus(w);
}

void App::focusEditor() {
  if (Root && EditorGroup) Root->SetFocus(EditorGroup);
}

void App::focusOpenedDocument() {
  if (!Root || !EditorGroup) return;
  Root->SetFocus(EditorGroup);
  Root->ClaimFocus();
}

// The panel is selected before the focus moves, since FocusPanel focuses whichever panel is
// active; the other way round the previous panel would get it.
void App::ShowOutputPanel() {
  if (BottomPanel) BottomPanel->SetActivePanel("output");
  FocusPanel();
}

void App::OutputCopyLine() {
  if (Output && Output->CopySelected()) statusMessage(std::string(i18n::Text("status.outputLineCopiedToClipboard")), 0);
}

// Handlers read the app's members when they run, so Output and ShowLSPServerLog may be set after
// registration. Titles are copied here and do not follow a later change of language.
void registerOutputCommands(App& app) {
  if (!app.Reg) return;
  App* a = &app;  // the application outlives its registry's handlers
  auto add = [&](std::string id, std::string_view key, std::vector<std::string> keywords, std::function<void()> run) {
    command::Command c;
    c.ID = std::move(id);
    c.Title = std::string(i18n::Text(key));
    c.Keywords = std::move(keywords);
    c.Handler = std::move(run);
    app.Reg->Register(std::move(c));
  };
  add("output.clear", "command.outputClear", {"output", "clear", "log", "plugin", "lsp"}, [a] {
    if (a->Output) a->Output->Clear();
  });
  add("output.show", "command.outputShowPanel", {"output", "log", "panel", "show", "lsp"}, [a] { a->ShowOutputPanel(); });
  add("lsp.showServerLog", "command.lSPShowServerLog", {"lsp", "language server", "log", "output", "status"}, [a] {
    if (a->ShowLSPServerLog) a->ShowLSPServerLog();
  });
  add("output.copyLine", "command.outputCopySelectedLine", {"output", "copy", "log", "line"},
      [a] { a->OutputCopyLine(); });
}

}  // namespace zuv::app
