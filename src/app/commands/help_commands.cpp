// The side panels' keyboard help: four fixed lists and the dialog that shows one.
#include "app/commands/help_commands.h"

#include <memory>
#include <string>

#include "app/commands/editor_commands.h"
#include "app/shell/addresses.h"
#include "app/shell/app.h"
#include "i18n/i18n.h"
#include "widgets/containers.h"
#include "widgets/labels.h"

namespace zuv::app {

namespace {

// The key text is taken as it is and stays the same in every language; only the description is
// looked up.
widgets::KeyValueEntry row(std::string key, std::string_view descriptionKey) {
  return {std::move(key), i18n::TextString(descriptionKey)};
}

}  // namespace

// The descriptions are looked up during the call, so the result is a snapshot: a later change of
// language does not reach lists already built.
HelpTexts initHelpText() {
  HelpTexts h;
  // The first two rows are mouse actions, whose names need translating like their descriptions, so
  // they are built without row(), which would leave the first column as written.
  h.explorer = {
      {i18n::TextString("help.click"), i18n::TextString("help.openFileInPreview")},
      {i18n::TextString("help.doubleClick"), i18n::TextString("help.openFilePermanently")},
      row("Enter", "help.openFileOrToggleFolder"),
      row("Space", "help.openFileOrToggleFolder"),
      row("Shift+Enter", "help.openContextMenu"),
      row("Menu*", "help.openContextMenuTerminalDependent"),
      row("r", "help.refreshExplorer"),
      row("/", "explorer.searchInFolders"),
      row("Esc", "help.closeExplorerSearch"),
      row("Up / k", "help.moveUp"),
      row("Down / j", "help.moveDown"),
      row("Left / h", "help.collapseFolder"),
      row("Right / l", "help.expandFolder"),
  };
  h.search = {
      row("Enter", "help.activateSelectedResult"),  row("Up / k", "help.moveUp"),
      row("Down / j", "help.moveDown"),             row("Tab", "help.nextInputField"),
      row("Shift+Tab", "help.previousInputField"),  row("Alt+c", "help.toggleCaseSensitivity"),
      row("Alt+r", "help.toggleRegexMode"),
  };
  // Letter case matters in the key column: "d" and "D" are separate rows with different
  // descriptions, one for the selected file and one for a whole group.
  h.changes = {
      row("Space / s", "help.toggleStageUnstageFile"),
      row("a", "help.stageAllFiles"),
      row("u", "help.unstageAllFiles"),
      row("d", "help.discardSelectedFile"),
      row("D", "help.discardAllFilesInGroup"),
      row("r", "help.refreshChanges"),
      row("o / v", "help.openFile"),
      row("c", "help.openCompactDiff"),
      row("e", "help.openExtendedDiff"),
      row("Enter", "help.openCompactDiff"),
      row("Up / k", "help.moveUp"),
      row("Down / j", "help.moveDown"),
  };
  // The second key is the character U+22EE itself, a vertical ellipsis, written as an escape to
  // keep the source plain ASCII.
  h.plugins = {
      row("Enter / Space", "help.pluginActions"),
      row("\u22EE", "help.openThePluginActionsMenu"),
  };
  return h;
}

void registerHelpCommands(App& app) {
  // Translated once, here; dialog titles and notes each time a command runs.
  auto h = std::make_shared<const HelpTexts>(initHelpText());
  // The handlers hold the app by plain pointer, so it must outlive its registered commands. The
  // lists are held through the shared pointer h, which keeps them alive after this function
  // returns; being const, they cannot be altered by one handler for the others.
  App* a = &app;
  addCommand(app, "plugin.help", "command.pluginsHelp", {"plugin", "help"}, [a, h] {
    // The link is joined on after the lookup, so no translation has to repeat it.
    a->ShowPanelHelp(i18n::TextString("help.plugins"), h->plugins, {i18n::TextString("help.communityPlugins") + kPluginGuideURL});
  });
  addCommand(app, "explorer.help", "command.explorerKeyboardShortcuts", {"view", "help", "keybindings"},
             [a, h] { a->ShowPanelHelp(i18n::TextString("help.explorerShortcuts"), h->explorer); });
  addCommand(app, "search.help", "command.searchKeyboardShortcuts", {"search", "help", "keybindings"},
             [a, h] { a->ShowPanelHelp(i18n::TextString("help.searchShortcuts"), h->search); });
  addCommand(app, "changes.help", "command.changesKeyboardShortcuts", {"git", "help", "keybindings"},
             [a, h] { a->ShowPanelHelp(i18n::TextString("help.changesShortcuts"), h->changes, {i18n::TextString("help.commitMessage")}); });
}

// Only the first note is shown, so a caller with more to say has to put it into one string.
void App::ShowPanelHelp(const std::string& title, const std::vector<widgets::KeyValueEntry>& entries,
                        const std::vector<std::string>& notes) {
  // This return also guards notes.front() below, which must not be called on an empty vector.
  if (notes.empty()) {
    ShowInfoDialogEx(title, entries, false);
    return;
  }
  auto note = std::make_shared<widgets::ParagraphWidget>(notes.front());
  note->Box.MarginTop = 1;
  // The list goes first and the note second; the tests find both by these positions.
  ShowClosableDialog(title, widgets::NewVStackWidget({widgets::NewKeyValueListWidget(entries), note}));
}

}  // namespace zuv::app
