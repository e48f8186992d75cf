// What the shell calls of the plugin host bridge, which sits above it. Each field is
// filled by app::InstallPluginBridge; an unset field means there is no such support.
#pragma once

#include <functional>
#include <memory>

namespace zuv::plugin {
class Plugin;
}

namespace zuv::app {

class App;
struct PluginBridgeState;

struct PluginHooks {
  // The registration step "registerPluginCommands".
  std::function<void(App&)> RegisterPluginCommands;
  // Connects a loaded plugin to the window: callbacks, commands, keys.
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> WirePlugin;
  // Takes in a plugin the debug runner initialised from source text.
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> RegisterDebugPlugin;
  // Asks the user about the first plugin waiting for approval.
  std::function<void()> ShowPluginApprovalDialog;
  // True while input a plugin simulated is being dispatched.
  std::function<bool()> pluginInputActive;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> installPluginGrammars;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> uninstallPluginGrammars;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> installPluginLanguages;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> uninstallPluginLanguages;

  // The bridge's own bookkeeping (built-in command ids, the key interceptor).
  std::shared_ptr<PluginBridgeState> state;
};

}  // namespace zuv::app
