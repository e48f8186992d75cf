// What the shell calls of subsystems that sit above it or are not connected yet
// (language services, source control, the watcher, plugins, popups, the image layer).
// Each is a function field the subsystem fills in when it joins the window; an unset
// field means that subsystem is absent and its step is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/lspsync/done_signal.h"

namespace zuv::tui {
struct MouseEvent;
}

namespace zuv::app {

using PluginArg = std::variant<std::string, int64_t>;

struct Hooks {
  // Plugins: set only while a plugin manager exists.
  std::function<void(const std::string& event, const std::vector<PluginArg>& args)> DispatchPluginEvent;
  // Some loaded plugin with a running interpreter handles the event.
  std::function<bool(const std::string& event)> PluginHandles;

  // Language services.
  std::function<void(const std::string& path, const std::string& language, const std::vector<std::string>& lines)>
      NotifyLSPOpen;
  std::function<void(const std::string& path, const std::string& language)> NotifyLSPClose;
  // Queues the change notice of the active document; gives the signal that closes once
  // it was sent.
  std::function<DoneSignal(const std::string& path, const std::string& language)> NotifyLSPChange;
  std::function<void(const std::string& path, const std::string& language)> cancelBackgroundPull;
  // first: the request a new document gets; otherwise an edit's (no forced flush).
  std::function<void(const std::string& path, bool first)> ScheduleDiagnosticPull;
  std::function<void()> ScheduleAutocomplete;
  std::function<void(const DoneSignal& sent)> CheckSignatureHelpTrigger;
  std::function<void()> RefreshAutocomplete;
  std::function<void(const std::string& path)> EnsureLSPOpen;
  std::function<void()> RefreshSymbols;
  std::function<void()> StopSymbols;  // drops the outline's pending request
  std::function<void(int line)> SelectNearestSymbol;
  std::function<void()> SyncLanguageSegment;
  // Pending hover and signature-help requests and the signature popup.
  std::function<void()> StopHover;
  std::function<void()> StopSignatureHelp;
  std::function<void()> CloseSignatureHelp;
  // Every mouse event, buttons and modifiers included, before the widgets see it.
  std::function<void(const tui::MouseEvent& m)> TrackMouseHover;

  // Source control (telling it what the window shows is App::syncRepositoryObservation).
  // Updates the branch segment; gives the active repository root.
  std::function<std::string()> SyncRepositoryBranch;
  std::function<void()> RequestGitGutterForActiveFile;
  std::function<void()> ScheduleGitGutter;
  std::function<void()> StartRepositoryState;
  std::function<void()> CloseRepositoryState;
  std::function<void()> ShutdownGitReads;
  std::function<void()> SyncBlame;

  // Workspace, explorer and watcher.
  std::function<void()> StartWatcher;
  std::function<void()> CloseWatcher;
  std::function<void()> SyncWatched;
  std::function<void(const std::string& path)> ExplorerHighlight;
  std::function<void()> ReloadExplorer;
  std::function<void(const std::string& path)> autoRevealActiveFile;
  std::function<void()> SyncReloadSegment;

  // Find bar, content tabs and the empty state.
  std::function<void()> scheduleFindRefresh;
  std::function<void()> SyncFileHandlerTabs;
  std::function<void()> SyncEmptyState;
  std::function<void(const std::string& id)> cleanupPluginDetailTab;
  std::function<void(const std::string& id)> closeFileHandlerTab;
  std::function<void()> forgetSettingsView;

  // Images: cell size, committing a frame (true when anything was sent).
  std::function<void()> RefreshImageCellSize;
  std::function<bool()> commitImageLayer;
};

// True when an event may reach a plugin. The events sent on every key build their
// arguments (and the plugin side its copies) only then.
inline bool pluginListens(const Hooks& h, const std::string& event) {
  return h.DispatchPluginEvent && (!h.PluginHandles || h.PluginHandles(event));
}

}  // namespace zuv::app
