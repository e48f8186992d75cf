// What the shell calls of the plugin host bridge, which sits above it. Each field is
// filled by app::InstallPluginBridge; an unset field means there is no such support.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::plugin {
class Plugin;
}
namespace zuv::config {
struct Settings;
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
  // Asked before the editor writes a file on the acting one's behalf (a save, a new
  // file, a rename, a workspace file): while a plugin acts in the user's place, what its
  // fs.write would answer for path; the refusal is kept for the plugin.
  std::function<base::Error(const std::string& path)> writeRefusal;
  // Asked before the editor runs git on the acting one's behalf (a repository task,
  // staging, a discard): while a plugin acts in the user's place, what the checks of
  // its own git run of args in dir answer (the repository inside its file grants, the
  // hosts inside its network grant); the refusal is kept for the plugin. When it may
  // run, the folders it may write files in are added to trees (when given).
  std::function<base::Error(const std::string& dir, const std::vector<std::string>& args,
                            std::vector<std::string>* trees)>
      gitRefusal;
  // Asked just before such runs start, with the folders they may write: what to call
  // once they have ended (on any thread), which makes every git folder they put
  // together there one no more and says so, as after the plugin's own run.
  std::function<std::function<base::Error()>(std::vector<std::string> trees)> gitPlantWatch;
  // Asked by what only the user may do (answer a question that loses work or grants
  // something, press the quit key again): true while a plugin acts in the user's place,
  // the refusal then kept for the plugin.
  std::function<bool()> userOnlyRefused;
  // Asked before folders are opened or added to the workspace: while a plugin acts in
  // the user's place, each must lie where its grants naming the workspace already reach
  // (else its next start in the window would reach further); the refusal is kept.
  std::function<base::Error(const std::vector<std::string>& folders)> workspaceRefusal;
  // Asked before the settings file is written (a picker's choice, a toggle, the settings
  // view's Apply): while a plugin acts in the user's place, its refusal of any key whose
  // value differs from the saved settings (read through saved); the refusal is kept.
  std::function<base::Error(const config::Settings& next, const std::function<config::Settings()>& saved)>
      settingsRefusal;
  // True while a plugin acting in the user's place lacks the named permission.
  std::function<bool(std::string_view permission)> actLacks;
  // The act in force, to be resumed around work it set off that finishes later (a
  // replace after its rescan): runs f inside it again, or f alone when none was in force.
  std::function<std::function<void(const std::function<void()>& f)>()> carryAct;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> installPluginGrammars;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> uninstallPluginGrammars;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> installPluginLanguages;
  std::function<void(const std::shared_ptr<plugin::Plugin>&)> uninstallPluginLanguages;

  // The bridge's own bookkeeping (built-in command ids, the key interceptor).
  std::shared_ptr<PluginBridgeState> state;
};

}  // namespace zuv::app
