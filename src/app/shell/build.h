// Building the application object from the loaded configuration: the window's widgets
// and panels, the settings and saved layout applied to them, the command-line files
// opened. Runs once on the main thread, before the screen is handed over (App::Init).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/open_targets.h"
#include "config/load.h"
#include "config/state.h"
#include "term/style.h"
#include "workspace/workspace.h"

namespace zuv::ui {
class EditorGroupWidget;
class EditorPaneWidget;
enum class SplitPosition : uint8_t;
}  // namespace zuv::ui

namespace zuv::app {

struct BuiltApp {
  std::unique_ptr<App> app;
  std::vector<std::string> PRURLs;
  // The entry point keeps them in App::PendingFileTargets for the loop's first frame.
  std::vector<FileTarget> FileTargets;
};

struct BuildOptions {
  // The explorer's open folders show a loading row and are listed once
  // listExplorerInBackground runs (the program's first frame does not wait for them).
  bool listFoldersLater = false;
};

// Resolves the arguments (after the program name) into a workspace and targets, then
// builds the application from them.
BuiltApp BuildApp(const config::AppConfig& cfg, const term::BorderSet& borders, const std::vector<std::string>& args,
                  BuildOptions opts = {});
// The same from arguments resolved already (resolveArgs).
BuiltApp BuildResolvedApp(const config::AppConfig& cfg, const term::BorderSet& borders, ResolvedArgs r,
                          BuildOptions opts = {});

// Never fails: problems become status messages shown once Init has run.
std::unique_ptr<App> BuildAppFromConfig(const config::AppConfig& cfg, const term::BorderSet& borders,
                                        workspace::Workspace ws, const std::vector<FileTarget>& targets,
                                        BuildOptions opts = {});

// The explorer over the roots (App::Explorer) and the hooks that drive it; gives the
// widget the sidebar shows.
widgets::WidgetPtr buildExplorer(App& app, const config::Settings& s, const std::vector<std::string>& roots,
                                 bool listLater = false);
// From now on the explorer lists folders on workers, in pages delivered to the UI
// loop; needs the delivery that Init sets up (without it nothing changes).
void listExplorerInBackground(App& app);
// Hands the explorer its flags and the icon mode, reloading it only when they changed.
void applyExplorerSettings(ui::NavigationPanel& ex, const config::Settings& s);
// Gives the explorer's filter a new pause of ms milliseconds (the old task is released)
// and re-runs it on the field's text, so a filter in progress takes the new pause.
void setExplorerSearchDebounce(App& app, int64_t ms);

// The window's split sizes from "state.json", then the settings, then the defaults;
// stored values below their lower bounds are passed over.
struct LayoutValues {
  int64_t sidebarWidth = 30;
  int64_t bottomHeight = 15;
  int64_t rightWidth = 60;
  ui::SplitPosition position{};
  int commitHistoryHeight = 0;  // 0: the Changes panel's own proportional height
};
LayoutValues layoutFrom(const config::State& state, const config::Settings& settings);

// Bracket-pair colours: the theme's count, 3 when it gives none, at most the six styles.
int bracketColorCount(const config::ThemeConfig& theme);
// 0 or less gives 100 ms.
std::chrono::milliseconds highlightTimeLimit(int ms);
// The modifiers standing for "ctrl" in key bindings: "super" Meta, "control+super" both,
// anything else Control.
uint16_t controlModifierMask(std::string_view modifierKey);
// The largest file (in bytes) word wrap applies to; 0 means no limit. Absent means 32 MB.
int64_t wordWrapMaxBytes(const config::EditorSettings& editor);

// The first `count` bracket-pair styles.
std::vector<term::Style> bracketColorStyles(int count);

// The editor settings into the group (defaults of tabs, word wrap, every diff view, the
// Markdown width, undo and images) and into the shared pane, in the order applying
// takes them (settings_apply.cpp).
void applyEditorGroupSettings(ui::EditorGroupWidget& group, const config::Settings& s);
void applyEditorPaneSettings(ui::EditorPaneWidget& pane, const config::Settings& s);

// The sidebar's Search panel for the settings, and the application's seams that read
// it (its query, its replace mode, prefilling, the workspace folders).
void buildSearchPanel(App& app, const config::Settings& s);

}  // namespace zuv::app
