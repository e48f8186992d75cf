// A plugin's multi-file diff in an editor tab, laid out like a commit's changes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ui/commitview/commit_detail.h"

namespace zuv::plugin {
class Plugin;
struct ChangesOptions;
}  // namespace zuv::plugin

namespace zuv::app {

class App;

// The files of a multi-file unified diff in path order, with their status letters,
// rename sources and parsed diffs; "no files found in diff" when it names none.
base::Result<std::vector<ui::CommitDetailFile>> pluginChangesFiles(std::string_view diff);
// "plugin:" + quoted plugin name + ":changes:" + quoted id.
std::string pluginChangesKey(const std::string& plugin, const std::string& id);
// Opens or refreshes the plugin's changes tab; its key.
base::Result<std::string> openPluginChanges(App& a, const plugin::Plugin& p, const plugin::ChangesOptions& opts);
// Sets the plugin's OpenChanges.
void wirePluginChanges(App& a, const std::shared_ptr<plugin::Plugin>& p);

}  // namespace zuv::app
