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
enum class SplitPosition : uint8_t;
}  // namespace zuv::ui

namespace zuv::app {

struct BuiltApp {
  std::unique_ptr<App> app;
  std::vector<std::string> PRURLs;
  // The entry point keeps them in App::PendingFileTargets for the loop's first frame.
  std::vector<FileTarget> FileTargets;
};

// Resolves the arguments (after the program name) into a workspace and targets, then
// builds the application from them.
BuiltApp BuildApp(const config::AppConfig& cfg, const term::BorderSet& borders, const std::vector<std::string>& args);

// Never fails: problems become status messages shown once Init has run.
std::unique_ptr<App> BuildAppFromConfig(const config::AppConfig& cfg, const term::BorderSet& borders,
                                        workspace::Workspace ws, const std::vector<FileTarget>& targets);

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

// The editor settings as the group and its pane take them, absent flags resolved.
struct GroupOptions {
  bool insertSpaces = true, indentGuides = false, insertFinalNewline = true, previewTabs = true,
       showTrailingNewline = true, trimTrailingWhitespace = false, syntaxHighlight = true;
  bool wordWrap = false;
  int64_t wordWrapColumn = 0;
  std::string wordWrapBreak;
  int64_t wordWrapMaxBytes = 0;
  bool diffUnified = false, diffFullFile = false;
  bool diffSignsColor = true, diffGutterHighlight = true;
  int64_t markdownWrapWidth = 80;
  bool legacyScrollbarGlyphs = false;
  bool autoDedent = true, autoIndent = true, scrollbarGitMarks = true;
  config::AutoClosingSettings autoClosing;
  bool undoDeleteCursorStart = false, bracketPairColorization = false;
  std::string imageProtocol;
  std::vector<term::Style> bracketColorStyles;
};
GroupOptions groupOptionsFrom(const config::Settings& s, int bracketColors);
void applyGroupOptions(ui::EditorGroupWidget& group, const GroupOptions& o);

}  // namespace zuv::app
