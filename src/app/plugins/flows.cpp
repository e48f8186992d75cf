// The plugin commands and the flows behind them. Installs and update fetches run on the
// bridge's workers and post their results; everything else runs on the UI loop.
#include "app/plugins/flows.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/plugins/bridge.h"
#include "app/plugins/contributions.h"
#include "app/plugins/detail_page.h"
#include "app/plugins/menus.h"
#include "app/plugins/plugins_panel.h"
#include "app/shell/addresses.h"
#include "app/plugins/surfaces.h"
#include "app/shell/app.h"
#include "base/log.h"
#include "base/timer.h"
#include "i18n/i18n.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "term/tcell_screen.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/tree.h"
#include "tui/event.h"
#include "widgets/button.h"
#include "widgets/keyvalue.h"
#include "widgets/select.h"

namespace zuv::app {
namespace {

// A message with one Close button.
void showNotice(App& a, const std::string& title, const std::string& message) {
  App* ap = &a;
  a.ShowConfirmDialogEx(title, message, {i18n::TextString("general.close")}, {[ap] { ap->DismissDialog(); }});
}

// Taken from the registry, so uninstall and update can also offer entries for which the manager
// holds no plugin object.
std::vector<std::string> registeredNames(App& a) {
  std::vector<std::string> out;
  if (a.PluginManager)
    for (const auto& e : a.PluginManager->Registry().Entries) out.push_back(e.Name);
  return out;
}

// Returns copies of the names, which lets a caller reload plugins while it walks the list.
std::vector<std::string> loadedNames(App& a) {
  std::vector<std::string> out;
  if (a.PluginManager)
    for (const auto& p : a.PluginManager->Plugins()) out.push_back(p->Name);
  return out;
}

// Lets the user pick one of names to run then on; with none, a notice says so.
void chooseName(App& a, const std::string& title, const std::vector<std::string>& names,
                const std::string& noneTitle, const std::string& noneText, void (*then)(App&, const std::string&)) {
  if (names.empty()) {
    showNotice(a, noneTitle, noneText);
    return;
  }
  std::vector<widgets::SelectItem> items;
  for (const auto& n : names) items.push_back({n, n});
  App* ap = &a;
  // The callback holds only the app pointer and a plain function pointer, so it depends on nothing
  // from this call once the dialog is open.
  a.ShowSelectDialog(title, items, [ap, then](const std::string& n) { then(*ap, n); }, nullptr);
}

void refreshPanel(App& a) {
  // There is no panel until StartPluginsPanel has run; a refresh before that does nothing.
  if (auto& panel = bridgeState(a).pluginsPanel) panel->Refresh();
}

// Hands a worker's result to the loop; dropped once the loop is gone.
std::function<void(std::any)> poster(App& a) {
  // Call this on the UI loop, before the worker starts: it reads the app's state here, so that the
  // returned function can run on a worker without touching the App. A post function set in the
  // bridge state takes precedence over the screen's queue. With neither, results are dropped.
  auto& st = bridgeState(a);
  if (st.post) return st.post;
  std::weak_ptr<tui::EventQueue> queue;
  if (a.Screen) queue = a.Screen->SharedEvents();
  return [queue](std::any v) {
    if (auto q = queue.lock()) (void)q->Post(tui::InterruptEvent{std::move(v)});
  };
}

// A thread the system could not start is an error the caller turns into its job's
// failed result: what waits for the answer (a "Loading" list, an install button) is not
// left waiting for good.
base::Error startWorker(App& a, std::function<void()> fn) {
  auto& st = bridgeState(a);
  // The worker group is made on first use, so a session that starts no job has none.
  if (!st.workers) st.workers = std::make_shared<base::WorkerGroup>();
  return st.workers->TryGo(std::move(fn));
}

void installGrammars(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  // The hook is optional; without one the plugin simply gets no grammars.
  if (a.pluginHooks.installPluginGrammars) a.pluginHooks.installPluginGrammars(p);
}

}  // namespace

void showPluginList(App& a) {
  if (!a.PluginManager || a.PluginManager->Plugins().empty()) {
    showNotice(a, i18n::TextString("plugins.plugins"), i18n::TextString("plugins.noPluginsInstalled"));
    return;
  }
  std::vector<widgets::KeyValueEntry> rows;
  for (const auto& p : a.PluginManager->Plugins()) {
    // An error wins over the enabled state: an enabled plugin whose LastError is set is listed as
    // an error.
    std::string status = p->LastError ? i18n::TextString("plugins.error") : i18n::TextString(p->Enabled ? "plugins.enabled" : "plugins.disabled");
    rows.push_back({p->Manifest.Title(), status + " v" + p->Manifest.Version});
  }
  a.ShowInfoDialogEx(i18n::TextString("plugins.installedPlugins"), rows, false);
}

void pluginInstall(App& a) {
  App* ap = &a;
  a.ShowInputDialogEx(i18n::TextString("plugins.installPlugin"), i18n::TextString("plugins.repositoryURL"), "", i18n::TextString("general.install"),
                      [ap](const std::string& url) {
                        // Read when the user confirms, not when the dialog opens. The worker's
                        // copy of the pointer keeps the manager alive until Install returns, even
                        // if the app lets go of its own.
                        auto m = ap->PluginManager;
                        if (!m) return;
                        auto post = poster(*ap);
                        auto err = startWorker(*ap, [m, url, post] {
                          auto r = m->Install(url, "");
                          pluginInstallResult res;
                          if (r.ok()) {
                            res.plugin = *r;
                            // Marks a plugin whose address the user typed in; PluginInstallFromURL
                            // leaves the mark alone.
                            res.plugin->InstalledFromURL = true;
                          } else {
                            res.err = r.error();
                          }
                          post(std::move(res));
                        });
                        // The name stays empty, since no detail page button is waiting for this
                        // install.
                        if (err) post(pluginInstallResult{nullptr, "", err});
                      });
}

// Installs from a known address, as the plugins panel does. The name plays no part in the install:
// it travels with the result so that handlePluginInstallResult can reset the right button on
// failure.
void PluginInstallFromURL(App& a, const std::string& url, const std::string& path, const std::string& name) {
  auto m = a.PluginManager;
  if (!m || !a.mayRun("plugin.install")) return;
  auto post = poster(a);
  auto err = startWorker(a, [m, url, path, name, post] {
    auto r = m->Install(url, path);
    post(pluginInstallResult{r.ok() ? *r : nullptr, name, r.ok() ? base::Error{} : r.error()});
  });
  // Posted rather than handled here, so a worker that did not start takes the same path as a
  // failed install.
  if (err) post(pluginInstallResult{nullptr, name, err});
}

// Runs on the UI loop with the result a worker posted. A successful install does not wire the
// plugin into the app; it is queued for the user's approval first.
void handlePluginInstallResult(App& a, const pluginInstallResult& r) {
  auto& st = bridgeState(a);
  if (r.err || !r.plugin) {
    // Only an install started with a name has a button to reset.
    if (!r.name.empty() && st.resetPluginDetailButton) st.resetPluginDetailButton(r.name);
    showNotice(a, i18n::TextString("plugins.installFailed"), r.err ? r.err.message() : std::string("no plugin"));
    return;
  }
  if (st.updatePluginDetailButtons) st.updatePluginDetailButtons();
  queuePluginApproval(a, r.plugin);
}

void pluginUninstall(App& a) {
  chooseName(a, i18n::TextString("plugins.uninstallPlugin"), registeredNames(a), i18n::TextString("general.uninstall"),
             i18n::TextString("plugins.noPluginsInstalled"), PluginUninstallByName);
}

namespace {

// Removing a plugin cannot be undone: only the user answers.
void askRemoval(App& a, const std::string& title, const std::string& message, const std::string& confirmLabel,
                std::function<void()> onConfirm) {
  App* ap = &a;
  a.ShowUserQuestion(title, message, {i18n::TextString("general.cancel"), confirmLabel},
                     {[ap] { ap->DismissDialog(); },
                      [ap, onConfirm = std::move(onConfirm)] {
                        // Copied to a local first, because closing the dialog may destroy this
                        // closure and the function it holds. It runs after the close so that it
                        // can open a dialog of its own, as doPluginUninstall does when the cleanup
                        // fails.
                        auto run = onConfirm;
                        ap->DismissDialog();
                        if (run) run();
                      }});
}

}  // namespace

// Checks that the command may run, then asks. Confirming leads to doPluginUninstall, which runs
// the plugin's own cleanup, and from there to removePlugin.
void PluginUninstallByName(App& a, const std::string& name) {
  if (!a.mayRun("plugin.uninstall")) return;
  App* ap = &a;
  askRemoval(a, i18n::TextString("plugins.confirmUninstall"),
             i18n::Format("plugins.removePlugin", {{"name", name}}), i18n::TextString("general.uninstall"),
             [ap, name] { doPluginUninstall(*ap, name); });
}

// Runs the plugin's uninstall hook before anything is removed. If the hook fails, the plugin stays
// in place unless the user answers a second question with "remove anyway".
void doPluginUninstall(App& a, const std::string& name) {
  if (!a.PluginManager) return;
  auto err = a.PluginManager->RunUninstallHook(name);
  if (!err) {
    removePlugin(a, name);
    return;
  }
  App* ap = &a;
  askRemoval(a, i18n::TextString("plugins.uninstallFailed"),
             i18n::Format("plugins.cleanupFailed", {{"name", name}, {"error", err.message()}}),
             i18n::TextString("plugins.removeAnyway"), [ap, name] { removePlugin(*ap, name); });
}

void removePlugin(App& a, const std::string& name) {
  RemovePluginPanels(a, name);
  // Looked up before Uninstall, while the manager still knows the name. The shared pointer keeps
  // the plugin object alive for the grammar and language hooks below.
  auto p = a.PluginManager ? a.PluginManager->FindPlugin(name) : nullptr;
  // A failure is only logged and the rest still runs, so the plugin's panels, tabs and themes do
  // not stay behind in the window.
  if (a.PluginManager)
    if (auto err = a.PluginManager->Uninstall(name)) base::LogError("plugin uninstall", {{"error", err}});
  ClearPluginSources(a, name);
  closePluginDrawerAndTabs(a, name);
  if (p) {
    if (a.pluginHooks.uninstallPluginGrammars) a.pluginHooks.uninstallPluginGrammars(p);
    if (a.pluginHooks.uninstallPluginLanguages) a.pluginHooks.uninstallPluginLanguages(p);
  }
  // Works by name, so the themes go even when no plugin object was found.
  uninstallPluginThemes(a, name);
  auto& st = bridgeState(a);
  if (st.resetPluginDetailButton) st.resetPluginDetailButton(name);
  refreshPanel(a);
}

void pluginUpdate(App& a) {
  chooseName(a, i18n::TextString("plugins.updatePlugin"), registeredNames(a), i18n::TextString("general.update"), i18n::TextString("plugins.noPluginsInstalled"),
             PluginUpdateByName);
}

void PluginUpdateByName(App& a, const std::string& name) {
  if (!a.PluginManager || !a.mayRun("plugin.update")) return;
  // Prepared on the UI loop; the worker only fetches. It is shared because std::function needs a
  // copyable closure, while the update itself is moved on into the result.
  auto u = std::make_shared<plugin::PluginUpdate>(a.PluginManager->PrepareUpdate(name));
  auto post = poster(a);
  auto err = startWorker(a, [u, post] {
    // Must finish before the update is moved into the result on the next line.
    auto fetched = u->Fetch();
    post(PluginUpdateResult{std::move(*u), fetched});
  });
  // The worker never ran, so the update has not been moved from and can still go into the failed
  // result.
  if (err) post(PluginUpdateResult{std::move(*u), err});
}

// Applies a fetched update on the UI loop. The old version's leftovers are cleared first; then the
// new version waits for approval, is wired in, or only has its themes and languages installed,
// depending on the state ApplyUpdate left it in.
void HandlePluginUpdateResult(App& a, const PluginUpdateResult& r) {
  if (r.err) {
    showNotice(a, i18n::TextString("plugins.updateFailed"), r.err.message());
    return;
  }
  if (!a.PluginManager) return;
  // Must come before ApplyUpdate, after which the same name may find the new version.
  auto old = a.PluginManager->FindPlugin(r.update.Name());
  auto applied = a.PluginManager->ApplyUpdate(r.update);
  std::shared_ptr<plugin::Plugin> p = applied.ok() ? applied->plugin : nullptr;
  bool needsApproval = applied.ok() && applied->needsApproval;
  // The old version is no longer loaded after the apply, so what it contributed has to go. This
  // comes before the error check, because a failed update may have stopped the old version too.
  if (old && !old->Loaded()) {
    ClearPluginSources(a, old->Name);
    if (p && !needsApproval) {
      closePluginDrawerAndTabs(a, old->Name);
    } else {
      RemovePluginPanels(a, old->Name);
    }
  }
  if (!applied.ok()) {
    showNotice(a, i18n::TextString("plugins.updateFailed"), applied.error().message());
    return;
  }
  // Not wired yet: until the user approves, the new version adds nothing to the window.
  if (needsApproval && p) {
    queuePluginApproval(a, p);
    return;
  }
  if (p) {
    if (p->Loaded()) {
      WirePlugin(a, p);
      installGrammars(a, p);
    } else {
      // A plugin that is not loaded has no running code to wire, but its themes and languages can
      // still be installed.
      installPluginThemes(a, *p);
      if (a.pluginHooks.installPluginLanguages) a.pluginHooks.installPluginLanguages(p);
    }
  }
  refreshPanel(a);
}

void pluginReload(App& a) {
  auto names = loadedNames(a);
  // With a single plugin there is nothing to choose. With none, chooseName shows the notice.
  if (names.size() == 1) {
    doPluginReload(a, names[0]);
    return;
  }
  chooseName(a, i18n::TextString("plugins.reloadPlugin"), names, i18n::TextString("general.reload"), i18n::TextString("plugins.noPluginsLoaded"), doPluginReload);
}

void pluginReloadAll(App& a) {
  // Walks a copy of the names, since a reload can change the manager's own list. A plugin that
  // fails to reload does not stop the ones after it.
  for (const auto& n : loadedNames(a)) doPluginReload(a, n);
}

void doPluginReload(App& a, const std::string& name) {
  if (!a.PluginManager) return;
  // The old instance's panels and sources go before Reload, so that they do not stand beside those
  // of the new instance. If the reload fails they stay gone.
  RemovePluginPanels(a, name);
  ClearPluginSources(a, name);
  auto r = a.PluginManager->Reload(name);
  if (!r.ok()) {
    // Goes to the output log rather than a dialog, so reloading all plugins does not stack up one
    // message for each failure.
    a.LogOutput("error", name, i18n::Format("plugins.reloadFailed", {{"error", r.error().message()}}));
  } else {
    WirePlugin(a, *r);
    installGrammars(a, *r);
    a.LogOutput("info", name, i18n::TextString("plugins.reloadedSuccessfully"));
  }
  refreshPanel(a);
}

void PluginToggleByName(App& a, const std::string& name, bool enable) {
  if (!a.PluginManager) return;
  // When disabling, panels and sources are taken down while the plugin can still be there, before
  // SetEnabled changes its state.
  if (!enable) {
    RemovePluginPanels(a, name);
    ClearPluginSources(a, name);
  }
  auto r = a.PluginManager->SetEnabled(name, enable);
  // Stays null when SetEnabled fails. Then only the panel refresh below takes effect, which shows
  // the plugin's state again as it is.
  std::shared_ptr<plugin::Plugin> p;
  if (r.ok()) {
    p = *r;
  } else {
    base::LogError("toggle plugin", {{"error", r.error()}});
  }
  if (p && p->Loaded()) {
    WirePlugin(a, p);
    installGrammars(a, p);
  }
  refreshPanel(a);
  // Reached when the plugin ends up not loaded, for example because enabling it did not start it.
  // Anything it had registered is cleared before the approval request.
  if (p && !p->Loaded()) {
    RemovePluginPanels(a, name);
    ClearPluginSources(a, name);
    requestPluginApproval(a, p);
  }
}

// The caller may pass null for test. Otherwise it is set on both paths, so that the fetch knows
// which kind of address it was given. An environment variable that is set but empty counts as not
// set.
std::string catalogueURL(bool* test) {
  if (test) *test = false;
#ifdef ZUV_TEST_ENDPOINTS
  if (const char* u = std::getenv("ZUV_TEST_CATALOGUE_URL"); u && *u) {
    if (test) *test = true;
    return u;
  }
#endif
  return kCatalogueURL;
}

void StartPluginsPanel(App& a) {
  auto& st = bridgeState(a);
  // A second call does nothing, so the sidebar does not get the panel twice.
  if (!a.PluginManager || !a.Sidebar || st.pluginsPanel) return;
  auto panel = NewPluginsPanel(a.PluginManager, a.Settings.Appearance.Icons == "nerd-font");
  if (a.Root) panel->SearchInput->SetControlModifiers(a.Root->ControlModifiers);
  a.Sidebar->AddPanel("plugins", i18n::TextString("plugins.plugins"), panel->Adapter);
  App* ap = &a;
  // The callbacks hold the app pointer and pass the panel's requests to the flows in this file and
  // to the menu and detail page code; the panel itself changes no plugin.
  panel->OnInstall = [ap](const std::string& repo, const std::string& path, const std::string& name) {
    PluginInstallFromURL(*ap, repo, path, name);
  };
  panel->OnUninstall = [ap](const std::string& name) { PluginUninstallByName(*ap, name); };
  panel->OnToggle = [ap](const std::string& name, bool enable) { PluginToggleByName(*ap, name, enable); };
  panel->OnUpdate = [ap](const std::string& name) { PluginUpdateByName(*ap, name); };
  panel->OnOpenDetail = [ap](const plugin::RemoteRegistryEntry& e) { OpenPluginDetail(*ap, e); };
  panel->OnRowMenu = [ap](const std::string& name, bool enabled, int64_t x, int64_t y) {
    ShowPluginRowMenu(*ap, name, enabled, x, y);
  };
  panel->OnDropdownMenu = [ap](const std::vector<widgets::MenuEntry>& entries, int64_t x, int64_t y) {
    ShowPluginDropdownMenu(*ap, entries, x, y);
  };
  st.pluginsPanel = panel;
  // Weak, so the view hook does not keep the tree alive; once the tree is gone it returns null.
  std::weak_ptr<widgets::TreeWidget> tree = panel->InstalledTree;
  a.viewHooks.pluginsInstalledTree = [tree]() -> std::shared_ptr<widgets::Widget> { return tree.lock(); };
  // A start that never shows the panel sets up no TLS, and leaves no download for a
  // quit to wait for; until the first draw the lists say they are loading.
  panel->Adapter->BeforeFirstRender = [ap] { requestCatalogue(*ap); };
}

void requestCatalogue(App& a) {
  // Holds the automatic fetch to the first draw. The refresh command calls PluginRefreshRegistry
  // directly and so fetches again each time.
  if (bridgeState(a).catalogueAsked) return;
  PluginRefreshRegistry(a);
}

void showPluginsPanel(App& a) {
  auto& panel = bridgeState(a).pluginsPanel;
  if (panel) {
    a.ShowPanel("plugins", panel->Adapter);
    return;
  }
  // Without a plugins panel, the sidebar is still opened with "plugins" as its active name.
  if (!a.Sidebar) return;
  a.Sidebar->ActivePanel = "plugins";
  a.Sidebar->Visible = true;
}

void PluginRefreshRegistry(App& a) {
  // Set before the fetch starts, so a first draw during the download does not begin a second one.
  // It stays set when the fetch fails; a new try then takes an explicit refresh.
  bridgeState(a).catalogueAsked = true;
  if (auto& panel = bridgeState(a).pluginsPanel) panel->ShowSearchNotice(i18n::TextString("plugins.loadingPlugins"));
  bool test = false;
  std::string url = catalogueURL(&test);
  auto post = poster(a);
  // Taken here on the UI loop, so the worker does not reach into the App for it. Without a manager
  // the fetch still runs, under a plain background context.
  auto ctx = a.PluginManager ? a.PluginManager->BackgroundContext() : base::Context::Background();
  auto err = startWorker(a, [url, test, post, ctx] {
    auto r = plugin::FetchRemoteRegistry(url, test, ctx);
    RemoteRegistryResult res;
    if (r.ok()) {
      res.Entries = std::move(*r);
    } else {
      res.Err = r.error();
    }
    post(std::move(res));
  });
  // An empty list with the error, so the panel leaves its loading notice through CatalogueFailed
  // just as it does after a failed download.
  if (err) post(RemoteRegistryResult{{}, err});
}

void handleRemoteRegistryResult(App& a, const RemoteRegistryResult& r) {
  auto& panel = bridgeState(a).pluginsPanel;
  // The download does not depend on the panel, so a result can arrive with none to show it; it is
  // then dropped.
  if (!panel) return;
  if (r.Err) {
    base::LogWarn("plugin catalogue", {{"error", r.Err}});
    panel->CatalogueFailed();
    return;
  }
  panel->SetAvailable(r.Entries);
}

void installPluginFlows(App& a) {
  App* ap = &a;
  // Static, so the table outlives this call and the closure below can use it without capturing it.
  // To add a command, give it an id and a function that takes only the App.
  static const std::map<std::string, void (*)(App&), std::less<>> kCommands = {
      {"plugin.list", showPluginList},     {"plugin.install", pluginInstall}, {"plugin.uninstall", pluginUninstall},
      {"plugin.update", pluginUpdate},     {"plugin.reload", pluginReload},   {"plugin.reloadAll", pluginReloadAll},
      {"plugin.showPanel", showPluginsPanel}, {"plugin.refresh", PluginRefreshRegistry},
  };
  a.pluginHooks.RunPluginCommand = [ap](const std::string& id) {
    // An id that is not in the table is ignored without a message.
    auto it = kCommands.find(id);
    if (it != kCommands.end()) it->second(*ap);
  };
  a.pluginHooks.ShowPluginApprovalDialog = [ap] {
    // Shows the approval that has waited longest, and nothing when the queue is empty.
    if (!ap->PendingPluginApprovals.empty()) ShowPluginApprovalDialog(*ap, ap->PendingPluginApprovals.front());
  };
  // The other end of poster: what a worker posts is matched here by its type and handled on the UI
  // loop. A new kind of worker result needs its own registration, or no handler in this function
  // will receive it.
  a.Payloads.Register<pluginInstallResult>(std::function<PayloadResult(const pluginInstallResult&)>(
      [ap](const pluginInstallResult& r) {
        handlePluginInstallResult(*ap, r);
        return PayloadResult{};
      }));
  a.Payloads.Register<RemoteRegistryResult>(std::function<PayloadResult(const RemoteRegistryResult&)>(
      [ap](const RemoteRegistryResult& r) {
        handleRemoteRegistryResult(*ap, r);
        return PayloadResult{};
      }));
  a.Payloads.Register<PluginUpdateResult>(std::function<PayloadResult(const PluginUpdateResult&)>(
      [ap](const PluginUpdateResult& r) {
        HandlePluginUpdateResult(*ap, r);
        return PayloadResult{};
      }));
}

}  // namespace zuv::app
