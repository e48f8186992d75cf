// The window's answers to changes on disk: which open files and expanded folders the
// watcher follows, and what a change does (a quiet reload, a warning, a stale mark with
// a "Reload" segment, a reloaded explorer). Everything here runs on the UI loop; the
// watcher's callbacks only post.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "config/settings.h"

namespace zuv::app {

class App;

// A watched file changed: the path as its tab holds it.
struct FileChangedResult {
  std::string Path;
};

// A watched folder changed.
struct ExplorerDirChangedResult {
  std::string Dir;
};

// The size of the file at path, links followed.
using StatFn = std::function<base::Result<int64_t>(const std::string& path)>;
base::Result<int64_t> statSize(const std::string& path);

// The largest file reloaded on its own, in bytes; none when there is no limit.
std::optional<int64_t> autoReloadLimit(const config::Settings& settings);

// Starts the watcher (without one, nothing is watched); fills the watcher hooks and the
// payloads they post.
void installWatcher(App& app);
void StartWatcher(App& app);
void SyncWatched(App& app);
void handleFileChanged(App& app, const std::string& path, const StatFn& stat);
void reloadFile(App& app, const std::string& path);
void HandleExplorerDirChanged(App& app, const std::string& dir);
void SyncReloadSegment(App& app);
// Tells that a save of the file at path was cut off and the copy holds its earlier
// text; offers to restore the copy into the file or to delete it.
void announceSaveCopy(App& app, const std::string& path, const std::string& copy);

}  // namespace zuv::app
