// The host objects through which plugins reach files, programs, the network, settings
// and terminals: given to the manager at start-up and to each plugin when it is wired.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zuv::plugin {
class Plugin;
class Manager;
}  // namespace zuv::plugin

namespace zuv::app {

class App;

// The manager's host objects and factories (start-up, before loading).
void SetPluginHostObjects(App& a, plugin::Manager& m);
// The plugin's file, process, network and terminal objects, made afresh.
void WirePluginHostObjects(App& a, const std::shared_ptr<plugin::Plugin>& p);

// The folders a grant naming the workspace reaches, links resolved: each where it led
// when it was added.
std::vector<std::string> workspaceFolderPaths(const App& a);

}  // namespace zuv::app
