// The plugin host bridge: connects loaded plugins to the window (their callbacks,
// commands and keys), loads the plugins at start-up and a plugin file named on the
// command line, and answers the shell's plugin hooks.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/plugins/surfaces.h"
#include "app/shell/images.h"
#include "base/error.h"
#include "config/keys.h"
#include "plugin/manifest.h"
#include "plugin/permissions.h"

namespace zuv::base {
class WorkerGroup;
}
namespace zuv::plugin {
class Plugin;
class Manager;
}  // namespace zuv::plugin

namespace zuv::app {

class App;
class PluginsPanel;
struct pluginDetailState;

// Texts a plugin hands the Output panel, status bar, echo line and notifications are
// cut to this many bytes (on a character boundary).
inline constexpr size_t kMaxPluginText = 64 * 1024;
std::string cutPluginText(std::string_view text);

// The diagnostics source of a plugin's annotations, cleared with the plugin.
std::string pluginSourceName(const std::string& name);

// A dialog with a cancel and a confirm button; both close it, confirm then runs onConfirm.
void showCancelConfirm(App& a, const std::string& title, const std::string& message, const std::string& cancelLabel,
                       const std::string& confirmLabel, std::function<void()> onConfirm);

// The texts of a refusal: the root module's ("<name> permission not granted") where a
// plugin's own call is refused, the checks' ("permission denied: <name>") for automation.
enum class RefusalText { Root, Check };

// A plugin acting in the user's place now (its simulated input, a command it runs) and
// the first thing refused to it meanwhile.
struct pluginActFrame {
  std::weak_ptr<plugin::Plugin> plugin;
  RefusalText form = RefusalText::Root;
  base::Error refusal;
};

struct PluginBridgeState {
  // Commands of the built-in registration sequence: a plugin may not replace them.
  std::set<std::string, std::less<>> builtinCommands;
  bool builtinsFrozen = false;
  // Commands plugins registered, with the plugin's name; a built-in registration of the
  // same identifier later takes it back.
  std::map<std::string, std::string, std::less<>> pluginCommands;
  std::string registeringPlugin;  // set while a plugin's commands are registered
  // Plugins acting in the user's place, innermost last (acts.h).
  std::vector<pluginActFrame> acts;
  // Documents a plugin changed, by buffer id: never saved over a file plugins may not write.
  std::set<uint64_t> pluginChangedBuffers;
  // Each wired plugin's parsed key bindings in wiring order, so a rebuild of the key
  // tables and a change of the modifier setting can bind and label them again.
  std::vector<std::pair<std::string, std::vector<config::KeyBinding>>> pluginKeys;
  std::optional<PluginDialogState> pluginDialog;

  // The Plugins panel; absent with plugins turned off or without a sidebar.
  std::shared_ptr<PluginsPanel> pluginsPanel;
  // Whether the catalogue download was started (it waits for the panel's first draw).
  bool catalogueAsked = false;
  // Installs and update fetches; joined at shutdown.
  std::shared_ptr<base::WorkerGroup> workers;
  // Hands a worker's result to the loop (tests replace it); the loop's queue by default.
  std::function<void(std::any)> post;
  // The open plugin detail pages by plugin name, and the calls the flows update them
  // through (detail_page.h).
  std::map<std::string, std::shared_ptr<pluginDetailState>> pluginDetailWidgets;
  std::function<void()> updatePluginDetailButtons;
  std::function<void(const std::string&)> resetPluginDetailButton;
  // What plugins were last told about the terminal's graphics.
  cachedGraphics graphics;
};

// The bridge's bookkeeping, made on first use.
PluginBridgeState& bridgeState(App& a);

// Fills App::pluginHooks and starts recording the built-in command ids; call before
// RegisterCommands.
void InstallPluginBridge(App& a);

// Start-up: makes the manager (the registry beside the configuration, the plugins
// folder beside it, the workspace's "plugins" folder) and stores it in the app.
std::shared_ptr<plugin::Manager> NewAppPluginManager(App& a);
// Start-up: gives the manager its host objects, loads the approved plugins, adds their
// panels, wires them and keeps the ones waiting for approval.
void StartPlugins(App& a);
// Destroys every plugin in list order, then waits for their background work.
void ShutdownPlugins(App& a);

void WirePlugin(App& a, const std::shared_ptr<plugin::Plugin>& p);
void RegisterStartupPluginCommands(App& a);
void registerPluginCommandsAndKeys(App& a, const std::shared_ptr<plugin::Plugin>& p);
void ensureKeyInterceptor(App& a);
// Binds the key bindings of every loaded plugin again (after the key tables were emptied).
void rebindPluginKeys(App& a);
// Sets the shortcut texts of plugin bindings for the modifier mask.
void refreshPluginShortcutLabels(App& a, uint16_t mask);
void RegisterDebugPlugin(App& a, const std::shared_ptr<plugin::Plugin>& p);
// Removes the status items, diagnostics and decorations a plugin left.
void ClearPluginSources(App& a, const std::string& name);

// Why a plugin may not run the command id, in the text its own call for the same thing
// would get (form): a built-in command needs in the plugin's grant what it amounts to
// (command_needs.h); one without a row, the debug runner and the plugin installers are
// never a plugin's. Plugins' own commands need nothing more. A refusal is logged.
base::Error pluginMayRunCommand(App& a, const plugin::Plugin& p, std::string_view id, RefusalText form);

// The manifest and grant of a file run with --plugin: the folder's manifest when there
// is one, else a built-in one named after the file with a broad grant.
base::Result<std::pair<plugin::Manifest, plugin::PermissionSet>> debugPluginManifest(const std::string& path);
void LoadPluginFromFile(App& a, const std::string& path);

}  // namespace zuv::app
