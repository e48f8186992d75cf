// A plugin acting in the user's place: the input it simulates, a command it runs. What
// such an act sets off is held to the plugin's grant as its own calls are: a built-in
// command needs what it amounts to (and so does a widget action doing a command's work),
// terminal views take nothing from it unless it may drive terminals, the clipboard reads
// empty without clipboard.read, a file the editor writes for it (a save, a new file) must
// lie in its fs.write, and questions only the user may answer do not take its answers.
// The documents it changes are marked as a plugin's changes, which are never saved over
// the files plugins may not write (settings, key bindings, the plugin registry, git
// folders), not even by the user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/plugins/bridge.h"
#include "base/error.h"

namespace zuv::plugin {
class Plugin;
}

namespace zuv::app {

class App;

class PluginAct {
 public:
  // A plugin already gone (an act resumed late) is refused whatever it asks.
  PluginAct(App& a, std::weak_ptr<plugin::Plugin> p, RefusalText form);
  ~PluginAct();
  PluginAct(const PluginAct&) = delete;
  PluginAct& operator=(const PluginAct&) = delete;

  // The first thing refused while the act was in force (a command it may not run, input
  // a terminal dropped), in the act's form; none when nothing was.
  base::Error Refusal() const;

 private:
  App& app_;
  size_t depth_;
  // Each open document's buffer id and version when the act began.
  std::vector<std::pair<uint64_t, uint64_t>> versions_;
};

// What a plugin acting in the user's place is told when it answers a question only the
// user may answer.
inline constexpr const char* kUserOnlyRefusal = "only the user may answer this question";

// The refusal text of permission name in form.
std::string permissionRefusal(std::string_view name, RefusalText form);

// Installs what holds acts to their grant: the registry's gate, the terminal views'
// check, the clipboard's read gate, the shell's write, user-only and permission
// questions and the editor group's save guard.
void installPluginActs(App& a);

}  // namespace zuv::app
