// What the shell calls of the plugin host bridge, which sits above it. Each field is
// filled by app::InstallPluginBridge; an unset field means there is no such support.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zuv::plugin {
class Plugin;
}

namespace zuv::app {

class App;
struct PluginBridgeState;

struct PluginHooks {
  // Runs the plugin command of that identifier ("plugin.list", "plugin.install", …).
  std::function<void(const std::string& id)> RunPluginCommand;
  // Connects a loaded plugin to the window: callbacks, commands, keys.
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> WirePlugin;
  // Takes in a plugin the debug runner initialised from source text.
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> RegisterDebugPlugin;
  // Binds the loaded plugins' keys again after App::RebindKeys emptied the key tables.
  std::function<void()> RebindPluginKeys;
  // Asks the user about the first plugin waiting for approval.
  std::function<void()> ShowPluginApprovalDialog;
  // True while input a plugin simulated is being dispatched.
  std::function<bool()> pluginInputActive;
  // Asked by terminal views before they take input: true while a plugin that may not
  // drive terminals acts in the user's place (its input, a command it runs).
  std::function<bool()> terminalInputRefused;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> installPluginGrammars;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> uninstallPluginGrammars;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> installPluginLanguages;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> uninstallPluginLanguages;

  // The bridge's own bookkeeping (built-in command ids, the key interceptor).
  std::shared_ptr<PluginBridgeState> state;
};

}  // namespace zuv::app
