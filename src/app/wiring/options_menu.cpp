// The Options drop-down, rebuilt from the live settings at every opening so its check
// marks show the settings as they are now.
#include <optional>
#include <string>

#include "app/shell/app.h"
#include "app/wiring/menu_rows.h"
#include "app/wiring/menus.h"

namespace zuv::app {
namespace {

ui::ContextMenuItem check(const char* key, const char* command, bool on) {
  ui::ContextMenuItem r = menuRow(key, command);
  r.Checked = on ? 2 : 1;
  return r;
}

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
      check("menu.split", "options.useSplitDiff", !unified),
      check("menu.unified", "options.useUnifiedDiff", unified),
      menuSeparator(),
      check("menu.changesOnly", "options.useChangesOnlyDiff", !full),
      check("menu.fullFile", "options.useFullFileDiff", full),
      menuSeparator(),
      check("menu.wrapLines", "options.toggleDiffWordWrap", e.DiffWordWrap),
      check("menu.highContrast", "options.toggleDiffHighContrast", e.DiffHighContrast),
      check("menu.gutterSigns", "options.toggleDiffSigns", e.DiffSigns),
      check("menu.coloredGutterSigns", "options.toggleDiffSignsColor", e.DiffSignsColor),
      check("menu.gutterHighlight", "options.toggleDiffGutterHighlight", e.DiffGutterHighlight),
      check("menu.coloredGutterNumbers", "options.toggleDiffColorGutterNumbers", e.DiffColorGutterNumbers),
      check("menu.emphasizeCollapsedRows", "options.toggleDiffCollapsedEmphasis", e.DiffCollapsedEmphasis),
      check("menu.scrollbarGitMarks", "options.toggleDiffScrollbarGitMarks", e.DiffScrollbarGitMarks),
  };
}

std::vector<ui::ContextMenuItem> buildGitFileOptions(const App& app, const std::string& expandCommand,
                                                     const std::string& collapseCommand) {
  const bool tree = app.Settings.Git.FileView == "tree";
  return {
      check("menu.tree", "options.useGitFileTree", tree),
      check("menu.list", "options.useGitFileList", !tree),
      check("menu.fileIcons", "options.toggleFontIcons", nerdFont(app.Settings)),
      menuSeparator(),
      menuRow("general.expandAll", expandCommand),
      menuRow("general.collapseAll", collapseCommand),
  };
}

std::vector<ui::ContextMenuItem> BuildOptionsMenu(const App& app) {
  const auto& s = app.Settings;
  const auto& e = s.Editor;
  std::vector<ui::ContextMenuItem> editor{
      check("menu.wordWrap", "options.toggleWordWrap", e.WordWrap),
      check("menu.lineNumbers", "options.toggleLineNumbers", e.LineNumbers),
      check("menu.indentGuides", "options.toggleIndentGuides", e.IndentGuides),
      check("menu.syntaxHighlight", "options.toggleSyntaxHighlight", onUnlessOff(e.SyntaxHighlight)),
      check("menu.bracketColors", "options.toggleBracketColors", e.BracketPairColorization),
      menuSeparator(),
      check("menu.autoIndent", "options.toggleAutoIndent", onUnlessOff(e.AutoIndent)),
      check("menu.autoDedent", "options.toggleAutoDedent", onUnlessOff(e.AutoDedent)),
      menuSeparator(),
      menuRow("menu.indentation", "options.indentation"),
      menuSeparator(),
      check("menu.gitGutter", "options.toggleGitGutter", onUnlessOff(e.GitGutter)),
      check("menu.scrollbarGitMarks", "options.toggleScrollbarGitMarks", onUnlessOff(e.ScrollbarGitMarks)),
  };
  std::vector<ui::ContextMenuItem> codeAssist{
      check("menu.lSPCodeAssist", "options.toggleLSP", onUnlessOff(s.LSP.Enabled)),
      check("menu.lSPHover", "options.toggleLSPHover", onUnlessOff(s.LSP.Hover)),
  };
  std::vector<ui::ContextMenuItem> appearance{
      check("menu.fontIcons", "options.toggleFontIcons", nerdFont(s)),
      check("menu.menuBar", "menubar.toggle", onUnlessOff(e.MenuBar)),
      check("menu.transparentBG", "options.toggleTransparentBackground", e.TransparentBackground),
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
