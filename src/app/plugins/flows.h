// Plugin management: the approval queue and its dialog, and the flows behind the plugin
// commands (list, install, uninstall, update, reload, enable and disable) that the
// Plugins panel, its menus and the detail pages call by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "plugin/catalogue.h"
#include "plugin/manager.h"

namespace zuv::plugin {
class Plugin;
struct PermissionSet;
}  // namespace zuv::plugin

namespace zuv::app {

class App;

// What a background install posts to the loop.
struct pluginInstallResult {
  std::shared_ptr<plugin::Plugin> plugin;
  std::string name;  // the catalogue name of a detail-page install, else empty
  base::Error err;
};

struct PluginUpdateResult {
  plugin::PluginUpdate update;
  base::Error err;
};

struct RemoteRegistryResult {
  std::vector<plugin::RemoteRegistryEntry> Entries;
  base::Error Err;
};

// The requested permissions that amount to running any program, by permission name.
std::vector<std::string> programRunners(const plugin::PermissionSet& p, const std::string& home);

void ShowPluginApprovalDialog(App& a, const std::shared_ptr<plugin::Plugin>& p);
// Puts p first in the queue (once) and asks about it.
void requestPluginApproval(App& a, const std::shared_ptr<plugin::Plugin>& p);
// Appends p to the queue and asks at once when nothing else waits.
void queuePluginApproval(App& a, const std::shared_ptr<plugin::Plugin>& p);
void denyPluginApproval(App& a, const std::shared_ptr<plugin::Plugin>& p);
void showNextPluginApproval(App& a);

// The plugin commands' handlers.
void showPluginList(App& a);
void pluginInstall(App& a);
void pluginUninstall(App& a);
void pluginUpdate(App& a);
void pluginReload(App& a);
void pluginReloadAll(App& a);

void PluginInstallFromURL(App& a, const std::string& url, const std::string& path, const std::string& name);
void PluginUninstallByName(App& a, const std::string& name);
void PluginToggleByName(App& a, const std::string& name, bool enable);
void PluginUpdateByName(App& a, const std::string& name);

// Start-up: the Plugins panel in the sidebar and its callbacks; the catalogue is
// downloaded when the panel is first drawn.
void StartPluginsPanel(App& a);
void showPluginsPanel(App& a);
// Downloads the catalogue again (the refresh command).
void PluginRefreshRegistry(App& a);
// Downloads the catalogue unless it was asked for before.
void requestCatalogue(App& a);
void handleRemoteRegistryResult(App& a, const RemoteRegistryResult& r);
// The catalogue address (a test build may replace it through ZUV_TEST_CATALOGUE_URL).
std::string catalogueURL(bool* test = nullptr);

void handlePluginInstallResult(App& a, const pluginInstallResult& r);
void HandlePluginUpdateResult(App& a, const PluginUpdateResult& r);

void doPluginUninstall(App& a, const std::string& name);
void removePlugin(App& a, const std::string& name);
void doPluginReload(App& a, const std::string& name);

// The plugin commands' identifiers run through App::pluginHooks.RunPluginCommand, and
// the payload rows of the posted results.
void installPluginFlows(App& a);

}  // namespace zuv::app
