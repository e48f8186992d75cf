/*
 * Turns a fixed table into registered commands and carries out the setting changes behind most of
 * them. Running a command calls its row's function with the app; the function edits app.Settings
 * in place through one of a few small helpers, then calls SaveAndApplySettings, so the edit must
 * come before that call. Rows that open a picker or the indentation dialog point at functions
 * declared in other headers. The expand and collapse functions at the end touch no settings: they
 * act on the active commit view or the Changes panel.
 */
#include "app/commands/options_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "app/commands/editor_commands.h"
#include "app/commands/palette.h"
#include "app/commands/style_pickers.h"
#include "app/shell/app.h"
#include "app/sourcecontrol/changes_panel.h"
#include "i18n/i18n.h"
#include "ui/commitview/commit_detail.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {

namespace {

// The pointer to member picks which plain bool to negate, so one helper serves the settings that
// have no absent state. The new value is in app.Settings before the save reads it.
void flip(App& app, bool config::EditorSettings::*field) {
  app.Settings.Editor.*field = !(app.Settings.Editor.*field);
  app.SaveAndApplySettings();
}

// Stores the negation of the value read as on while absent; answers what it read.
bool flipOptional(std::optional<bool>& v) {
  // Absent counts as true, so the first flip of an unset value stores false; after that the value
  // alternates between true and false and does not become absent again.
  const bool was = v.value_or(true);
  v = !was;
  return was;
}

// Drops the old value. Toggles that need it, or that act on the outcome of the save, call
// flipOptional themselves and save on their own.
void flipOptionalAndSave(App& app, std::optional<bool>& v) {
  flipOptional(v);
  app.SaveAndApplySettings();
}

// There is no comparison with the old value on purpose of the contract: choosing the current value
// again still saves and applies.
void setText(App& app, std::string& field, const char* value) {
  field = value;
  app.SaveAndApplySettings();
}

// A commit view takes the request whether or not changesPanel is set, and the return keeps the
// panel untouched in that case. The changesPanel flag only decides if the panel may serve as a
// fallback.
void expandCollapse(App& app, bool collapse, bool changesPanel) {
  if (app.EditorGroup) {
    if (auto cd = app.EditorGroup->ActiveCommitDetailWidget()) {
      cd->setAllFilesCollapsed(collapse);
      return;
    }
  }
  // The null checks come before the uses they protect: Sidebar is tested before its ActivePanel is
  // read, and Changes before either call below. If one condition fails, the command quietly does
  // nothing.
  if (!changesPanel || !app.Sidebar || app.Sidebar->ActivePanel != "changes" || !app.Changes) return;
  if (collapse) {
    app.Changes->CollapseAll();
  } else {
    app.Changes->ExpandAll();
  }
}

// One command as data. The strings are literals and the action is a plain function pointer, so a
// row holds no state of any window and the table can be shared.
struct OptionsRow {
  const char* id;
  const char* titleKey;
  std::vector<std::string> keywords;  // after "preferences", "settings"
  void (*run)(App&);
  // An empty keyword list alone would still get the two shared words; this flag suppresses those
  // as well. The bracket colours row is the one that sets it.
  bool bare = false;  // no keywords at all
};

// Row order is registration order, and the tests compare it item by item, so a new row also needs
// its place in their list.
const std::vector<OptionsRow>& optionsTable() {
  // Built once, on the first call, and kept for the life of the process: the vector is allocated
  // and not deleted, so no destructor runs at exit while something might still refer to it.
  static const auto* rows = new std::vector<OptionsRow>{
      {"options.toggleSyntaxHighlight",
       "command.toggleSyntaxHighlight",
       {"editor", "view", "performance"},
       ToggleSyntaxHighlight},
      {"options.toggleLineNumbers", "command.toggleLineNumbers", {"editor", "view"}, ToggleLineNumbers},
      {"options.toggleIndentGuides",
       "options.toggleIndentGuides",
       {"editor", "view", "indentation"},
       ToggleIndentGuides},
      {"options.toggleWordWrap", "command.toggleWordWrap", {"editor", "view"}, ToggleWordWrap},
      {"options.diffViewMode",
       "command.changeDiffViewMode",
       {"git", "diff", "split", "unified", "mode"},
       ShowDiffViewModePicker},
      {"options.diffContext",
       "command.changeDiffContext",
       {"git", "diff", "changes", "full", "context"},
       ShowDiffContextPicker},
      {"options.useSplitDiff",
       "command.useSplitDiffByDefault",
       {"git", "diff", "split", "default"},
       UseSplitDiffByDefault},
      {"options.useUnifiedDiff",
       "command.useUnifiedDiffByDefault",
       {"git", "diff", "unified", "default"},
       UseUnifiedDiffByDefault},
      {"options.useChangesOnlyDiff",
       "command.showChangesOnlyByDefault",
       {"git", "diff", "compact", "context", "default"},
       UseChangesOnlyDiffByDefault},
      {"options.useFullFileDiff",
       "command.showFullFileDiffByDefault",
       {"git", "diff", "extended", "context", "default"},
       UseFullFileDiffByDefault},
      {"options.toggleDiffWordWrap",
       "command.toggleDiffWordWrapDefault",
       {"git", "diff", "wrap", "default"},
       ToggleDiffWordWrapDefault},
      {"options.toggleDiffHighContrast",
       "command.toggleHighContrastDiffs",
       {"git", "diff", "contrast", "color", "accessibility"},
       ToggleDiffHighContrast},
      {"options.toggleDiffSigns",
       "command.toggleDiffGutterSigns",
       {"git", "diff", "gutter", "plus", "minus", "signs"},
       ToggleDiffSigns},
      {"options.toggleDiffSignsColor",
       "command.toggleColoredDiffGutterSigns",
       {"git", "diff", "gutter", "plus", "minus", "signs", "color"},
       ToggleDiffSignsColor},
      {"options.toggleDiffGutterHighlight",
       "command.toggleDiffGutterHighlight",
       {"git", "diff", "gutter", "line numbers", "highlight", "color"},
       ToggleDiffGutterHighlight},
      {"options.toggleDiffColorGutterNumbers",
       "command.toggleColoredDiffGutterNumbers",
       {"git", "diff", "gutter", "line numbers", "color"},
       ToggleDiffColorGutterNumbers},
      {"options.toggleDiffCollapsedEmphasis",
       "command.toggleCollapsedDiffRowEmphasis",
       {"git", "diff", "collapsed", "omitted", "visibility"},
       ToggleDiffCollapsedEmphasis},
      {"options.toggleDiffScrollbarGitMarks",
       "command.toggleDiffScrollbarGitMarks",
       {"git", "diff", "scrollbar", "marks", "changes"},
       ToggleDiffScrollbarGitMarks},
      {"options.useGitFileTree",
       "command.viewGitFilesAsTree",
       {"git", "changes", "history", "files", "tree"},
       UseTreeGitFileView},
      {"options.useGitFileList",
       "command.viewGitFilesAsList",
       {"git", "changes", "history", "files", "flat", "list"},
       UseListGitFileView},
      {"options.toggleFontIcons",
       "command.toggleFontIcons",
       {"explorer", "git", "files", "icons", "nerd font"},
       ToggleFileIcons},
      {"options.toggleAutoIndent",
       "command.toggleAutoIndent",
       {"editor", "indentation", "indent"},
       ToggleAutoIndent},
      {"options.toggleAutoDedent",
       "command.toggleAutoDedent",
       {"editor", "indentation", "dedent", "bracket"},
       ToggleAutoDedent},
      {"options.toggleShowTrailingNewline",
       "command.toggleShowTrailingNewline",
       {"editor", "newline", "trailing", "phantom"},
       ToggleShowTrailingNewline},
      {"options.toggleBracketColors",
       "command.toggleBracketPairColorization",
       {},
       ToggleBracketPairColorization,
       true},
      {"options.toggleTransparentBackground",
       "command.toggleTransparentBackground",
       {"editor", "view", "background", "transparent", "terminal"},
       ToggleTransparentBackground},
      {"options.toggleLSP", "command.toggleLSP", {"language", "server", "autocomplete"}, ToggleLSP},
      {"options.toggleLSPHover",
       "command.toggleLSPHover",
       {"language", "server", "hover", "mouse", "tooltip"},
       ToggleLSPHover},
      {"options.toggleGitGutter", "command.toggleGitGutter", {"editor", "view", "git"}, ToggleGitGutter},
      {"options.toggleScrollbarGitMarks",
       "command.toggleScrollbarGitMarks",
       {"editor", "view", "git", "scrollbar", "marks", "changes"},
       ToggleScrollbarGitMarks},
      {"options.gutterStyle", "command.changeGutterStyle", {"editor", "view"}, ShowGutterStylePicker},
      {"options.borderStyle",
       "command.changeBorderStyle",
       {"editor", "view", "borders", "rounded", "sharp"},
       ShowBorderStylePicker},
      {"options.editorSelectionStyle",
       "command.changeEditorSelectionStyle",
       {"editor", "view", "selection", "invert", "highlight"},
       ShowEditorSelectionStylePicker},
      {"options.terminalSelectionStyle",
       "command.changeTerminalSelectionStyle",
       {"terminal", "view", "selection", "invert", "highlight"},
       ShowTerminalSelectionStylePicker},
      {"options.indentation",
       "command.editorIndentation",
       {"editor", "indentation", "tabs", "spaces"},
       ShowIndentSettings},
  };
  return *rows;
}

}  // namespace

// The commands keep a pointer to app, so it has to outlive the registry entries that hold them.
void registerOptionsCommands(App& app) {
  App* a = &app;
  for (const auto& row : optionsTable()) {
    std::vector<std::string> keywords;
    if (!row.bare) {
      // The shared words go first, then the row's own in table order. The LSP row, with
      // "language", "server" and "autocomplete", ends up with five keywords. The list is built per
      // row because it is moved into addCommand.
      keywords = {"preferences", "settings"};
      keywords.insert(keywords.end(), row.keywords.begin(), row.keywords.end());
    }
    // Copying the function pointer lets the closure hold just two pointers and no reference to the
    // loop's row.
    auto run = row.run;
    addCommand(app, row.id, row.titleKey, std::move(keywords), [a, run] { run(*a); });
  }
}

// These differ only in the member they name. A setting belongs here if it is a plain bool; an
// optional one goes through flipOptional, as its absent state has to be read as on.
void ToggleLineNumbers(App& app) { flip(app, &config::EditorSettings::LineNumbers); }
void ToggleIndentGuides(App& app) { flip(app, &config::EditorSettings::IndentGuides); }
void ToggleWordWrap(App& app) { flip(app, &config::EditorSettings::WordWrap); }
void ToggleBracketPairColorization(App& app) { flip(app, &config::EditorSettings::BracketPairColorization); }
void ToggleTransparentBackground(App& app) { flip(app, &config::EditorSettings::TransparentBackground); }
void ToggleDiffWordWrapDefault(App& app) { flip(app, &config::EditorSettings::DiffWordWrap); }
void ToggleDiffHighContrast(App& app) { flip(app, &config::EditorSettings::DiffHighContrast); }
void ToggleDiffSigns(App& app) { flip(app, &config::EditorSettings::DiffSigns); }
void ToggleDiffSignsColor(App& app) { flip(app, &config::EditorSettings::DiffSignsColor); }
void ToggleDiffGutterHighlight(App& app) { flip(app, &config::EditorSettings::DiffGutterHighlight); }
void ToggleDiffColorGutterNumbers(App& app) { flip(app, &config::EditorSettings::DiffColorGutterNumbers); }
void ToggleDiffCollapsedEmphasis(App& app) { flip(app, &config::EditorSettings::DiffCollapsedEmphasis); }
void ToggleDiffScrollbarGitMarks(App& app) { flip(app, &config::EditorSettings::DiffScrollbarGitMarks); }

void ToggleSyntaxHighlight(App& app) {
  flipOptional(app.Settings.Editor.SyntaxHighlight);
  // The restart notice depends on the result of the save. On failure nothing is added here, which
  // leaves the message about the failed save in the status line.
  if (app.SaveAndApplySettings()) {
    app.statusMessage(std::string(i18n::Text("status.restartToApplySyntaxHighlightChanges")),
                      view::NotifyInfo);
  }
}
void ToggleAutoIndent(App& app) { flipOptionalAndSave(app, app.Settings.Editor.AutoIndent); }
void ToggleAutoDedent(App& app) { flipOptionalAndSave(app, app.Settings.Editor.AutoDedent); }
void ToggleShowTrailingNewline(App& app) {
  flipOptionalAndSave(app, app.Settings.Editor.ShowTrailingNewline);
}
void ToggleGitGutter(App& app) { flipOptionalAndSave(app, app.Settings.Editor.GitGutter); }
void ToggleScrollbarGitMarks(App& app) { flipOptionalAndSave(app, app.Settings.Editor.ScrollbarGitMarks); }
void ToggleLSP(App& app) { flipOptionalAndSave(app, app.Settings.LSP.Enabled); }
void ToggleLSPHover(App& app) {
  // An absent value also counts as on here, so the first toggle of an unset setting dismisses the
  // hover too. DismissHover is a callback that may be empty, hence the second test. It runs before
  // the save and so does not depend on whether writing succeeds.
  const bool wasOn = flipOptional(app.Settings.LSP.Hover);
  if (wasOn && app.DismissHover) app.DismissHover();
  app.SaveAndApplySettings();
}

// The two diff pairs write to separate settings: split or unified is DiffMode, changes or full is
// DiffContext. Choosing one of a pair replaces the other and leaves the second setting alone.
void UseSplitDiffByDefault(App& app) { setText(app, app.Settings.Editor.DiffMode, "split"); }
void UseUnifiedDiffByDefault(App& app) { setText(app, app.Settings.Editor.DiffMode, "unified"); }
void UseChangesOnlyDiffByDefault(App& app) { setText(app, app.Settings.Editor.DiffContext, "changes"); }
void UseFullFileDiffByDefault(App& app) { setText(app, app.Settings.Editor.DiffContext, "full"); }
void UseTreeGitFileView(App& app) { setText(app, app.Settings.Git.FileView, "tree"); }
void UseListGitFileView(App& app) { setText(app, app.Settings.Git.FileView, "list"); }
void ToggleFileIcons(App& app) {
  // The new value is worked out from the old one before setText overwrites the field. Both
  // outcomes are literals, so neither refers to the string being replaced.
  setText(app, app.Settings.Appearance.Icons, app.Settings.Appearance.Icons == "none" ? "nerd-font" : "none");
}

// The first flag is the direction, true for collapse. The second allows the fallback to the
// Changes panel, which the two commit detail functions below refuse.
void ExpandAllGitFiles(App& app) { expandCollapse(app, false, true); }
void CollapseAllGitFiles(App& app) { expandCollapse(app, true, true); }
void ExpandAllCommitDetailFiles(App& app) { expandCollapse(app, false, false); }
void CollapseAllCommitDetailFiles(App& app) { expandCollapse(app, true, false); }

}  // namespace zuv::app
