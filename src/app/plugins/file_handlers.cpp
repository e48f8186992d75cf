/*
 * Connects the editor group to plugins that can show a file themselves. The group asks for a panel
 * when it opens a file; a successful open is recorded by path, and that record later decides which
 * tabs get a close event and which must fall back when their plugin is gone.
 */
#include "app/plugins/file_handlers.h"

#include "app/shell/app.h"
#include "i18n/i18n.h"
#include "plugin/manager.h"
#include "plugin/panels/panel_widget.h"
#include "plugin/plugin.h"
#include "ui/group/editor_group.h"

namespace zuv::app {

widgets::WidgetPtr openWithFileHandler(App& a, const std::string& path, const std::string& head) {
  if (!a.PluginManager) return nullptr;
  auto match = a.PluginManager->MatchFileHandler(path, head);
  if (!match) return nullptr;
  auto panel = match->plugin->OpenFileHandler(match->handler, path);
  if (!panel.ok()) {
    a.statusMessage(i18n::Format("status.couldNotOpen", {{"hTitle", match->handler.Title},
                                                         {"path", path},
                                                         {"error", panel.error().message()}}),
                    view::NotifyError);
    return nullptr;
  }
  // Recorded only once the panel exists, so a failed open leaves no entry and later sends no
  // file.close.
  a.fileHandlerTabs[path] = match->plugin;
  return *panel;
}

void closeFileHandlerTab(App& a, const std::string& path) {
  auto it = a.fileHandlerTabs.find(path);
  if (it == a.fileHandlerTabs.end()) return;
  // Erased before the event goes out, so a second close of the same path finds nothing and
  // file.close is sent once per recorded tab.
  a.fileHandlerTabs.erase(it);
  if (a.PluginManager) a.PluginManager->DispatchEvent("file.close", {path});
}

void SyncFileHandlerTabs(App& a) {
  // Collected first, because closeFileHandlerTab erases from the map this loop walks.
  std::vector<std::string> gone;
  for (const auto& [path, p] : a.fileHandlerTabs)
    if (!p || !p->Loaded() || !p->Enabled) gone.push_back(path);
  for (const auto& path : gone) {
    if (a.EditorGroup) a.EditorGroup->ShowBinaryCard(path);
    closeFileHandlerTab(a, path);
  }
  // Another plugin handling the same files may take the tabs over.
  if (!gone.empty() && a.EditorGroup) a.EditorGroup->RetryFileHandlers();
}

void installFileHandlerHooks(App& a) {
  App* ap = &a;
  a.hooks.closeFileHandlerTab = [ap](const std::string& path) { closeFileHandlerTab(*ap, path); };
  a.hooks.SyncFileHandlerTabs = [ap] { SyncFileHandlerTabs(*ap); };
  // The two shell hooks above are set even without an editor group; they only need the map.
  if (!a.EditorGroup) return;
  a.EditorGroup->FileHandler = [ap](const std::string& path, const std::string& head) {
    return openWithFileHandler(*ap, path, head);
  };
  a.EditorGroup->OnFileHandled = [ap](const std::string& path) {
    if (ap->PluginManager) ap->PluginManager->DispatchEvent("file.open", {path});
  };
}

}  // namespace zuv::app
