// The Options drop-down, rebuilt from the live settings at every opening so its check
// marks show the settings as they are now.
#include <optional>
#include <string>

#include "app/shell/app.h"
#include "app/wiring/menu_rows.h"
#include "app/wiring/menus.h"

namespace zuv::app {
namespace {

// Absent counts as on; only an explicit false is off.
bool onUnlessOff(const std::optional<bool>& v) { return v.value_or(true); }

ui::ContextMenuItem submenu(const char* key, std::vector<ui::ContextMenuItem> rows) {
  ui::ContextMenuItem r;
  r.Label = std::string(i18n::Text(key));
  r.Submenu = std::move(rows);
  return r;
}

bool nerdFont(const config::Settings& s) { return s.Appearance.Icons == "nerd-font"; }

}  // namespace

std::vector<ui::ContextMenuItem> BuildDiffViewOptions(const App& app) {
  const auto& e = app.Settings.Editor;
  const bool unified = e.DiffMode == "unified";
  const bool full = e.DiffContext == "full";
  return {
      menuCheckRow("menu.split", "options.useSplitDiff", !unified),
      menuCheckRow("menu.unified", "options.useUnifiedDiff", unified),
      menuSeparator(),
      menuCheckRow("menu.changesOnly", "options.useChangesOnlyDiff", !full),
      menuCheckRow("menu.fullFile", "options.useFullFileDiff", full),
      menuSeparator(),
      menuCheckRow("menu.wrapLines", "options.toggleDiffWordWrap", e.DiffWordWrap),
      menuCheckRow("menu.highContrast", "options.toggleDiffHighContrast", e.DiffHighContrast),
      menuCheckRow("menu.gutterSigns", "options.toggleDiffSigns", e.DiffSigns),
      menuCheckRow("menu.coloredGutterSigns", "options.toggleDiffSignsColor", e.DiffSignsColor),
      menuCheckRow("menu.gutterHighlight", "options.toggleDiffGutterHighlight", e.DiffGutterHighlight),
      menuCheckRow("menu.coloredGutterNumbers", "options.toggleDiffColorGutterNumbers",
                   e.DiffColorGutterNumbers),
      menuCheckRow("menu.emphasizeCollapsedRows", "options.toggleDiffCollapsedEmphasis",
                   e.DiffCollapsedEmphasis),
      menuCheckRow("menu.scrollbarGitMarks", "options.toggleDiffScrollbarGitMarks", e.DiffScrollbarGitMarks),
  };
}

std::vector<ui::ContextMenuItem> buildGitFileOptions(const App& app, const std::string& expandCommand,
                                                     const std::string& collapseCommand) {
  const bool tree = app.Settings.Git.FileView == "tree";
  return {
      menuCheckRow("menu.tree", "options.useGitFileTree", tree),
      menuCheckRow("menu.list", "options.useGitFileList", !tree),
      menuCheckRow("menu.fileIcons", "options.toggleFontIcons", nerdFont(app.Settings)),
      menuSeparator(),
      menuRow("general.expandAll", expandCommand),
      menuRow("general.collapseAll", collapseCommand),
  };
}

std::vector<ui::ContextMenuItem> BuildOptionsMenu(const App& app) {
  const auto& s = app.Settings;
  const auto& e = s.Editor;
  std::vector<ui::ContextMenuItem> editor{
      menuCheckRow("menu.wordWrap", "options.toggleWordWrap", e.WordWrap),
      menuCheckRow("menu.lineNumbers", "options.toggleLineNumbers", e.LineNumbers),
      menuCheckRow("menu.indentGuides", "options.toggleIndentGuides", e.IndentGuides),
      menuCheckRow("menu.syntaxHighlight", "options.toggleSyntaxHighlight", onUnlessOff(e.SyntaxHighlight)),
      menuCheckRow("menu.bracketColors", "options.toggleBracketColors", e.BracketPairColorization),
      menuSeparator(),
      menuCheckRow("menu.autoIndent", "options.toggleAutoIndent", onUnlessOff(e.AutoIndent)),
      menuCheckRow("menu.autoDedent", "options.toggleAutoDedent", onUnlessOff(e.AutoDedent)),
      menuSeparator(),
      menuRow("menu.indentation", "options.indentation"),
      menuSeparator(),
      menuCheckRow("menu.gitGutter", "options.toggleGitGutter", onUnlessOff(e.GitGutter)),
      menuCheckRow("menu.scrollbarGitMarks", "options.toggleScrollbarGitMarks",
                   onUnlessOff(e.ScrollbarGitMarks)),
  };
  std::vector<ui::ContextMenuItem> codeAssist{
      menuCheckRow("menu.lSPCodeAssist", "options.toggleLSP", onUnlessOff(s.LSP.Enabled)),
      menuCheckRow("menu.lSPHover", "options.toggleLSPHover", onUnlessOff(s.LSP.Hover)),
  };
  std::vector<ui::ContextMenuItem> appearance{
      menuCheckRow("menu.fontIcons", "options.toggleFontIcons", nerdFont(s)),
      menuCheckRow("menu.menuBar", "menubar.toggle", onUnlessOff(e.MenuBar)),
      menuCheckRow("menu.transparentBG", "options.toggleTransparentBackground", e.TransparentBackground),
      menuSeparator(),
      menuRow("menu.gutterStyle", "options.gutterStyle"),
      menuRow("menu.borderStyle", "options.borderStyle"),
  };
  return {
      submenu("menu.editor", std::move(editor)),
      submenu("menu.codeAssist", std::move(codeAssist)),
      submenu("menu.appearance", std::move(appearance)),
      submenu("menu.diffViews", BuildDiffViewOptions(app)),
      submenu("menu.gitFiles", buildGitFileOptions(app, "changes.expandAll", "changes.collapseAll")),
      menuSeparator(),
      menuRow("menu.theme", "theme.switch"),
      menuRow("general.settings", "settings.openUI"),
  };
}

}  // namespace zuv::app
