/*
 * Runs the row builder, the command descriptions, the topic matching and the filter over small
 * hand-made command lists. Expected titles and descriptions are written in English, so the tests
 * depend on the English texts being in force. Rows are mostly compared through their identifiers,
 * which checks content and order at once.
 */
#include "ui/panels/palette_help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuv::ui {
namespace {

// Values are given in the field order of Command. The closing nullptr and false are filler, since
// building help rows reads only the identifier, title, shortcut and keywords.
command::Command helpCmd(std::string id, std::string title, std::string shortcut = "",
                     std::vector<std::string> keywords = {}) {
  return {std::move(id), std::move(title), std::move(shortcut), std::move(keywords), nullptr, false};
}

std::vector<std::string> ids(const std::vector<PaletteItem>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

TEST(PaletteHelp, RowsOfTopicsAndCommands) {
  // The commands go in out of title order on purpose, so the sorted result below differs from the
  // input.
  auto items = buildPaletteHelpItems({helpCmd("theme.switch", "Switch Theme", "", {"colors"}),
                                      helpCmd("editor.undo", "Undo", "Ctrl+Z"), helpCmd("file.save", "Save File")});
  EXPECT_EQ(ids(items.topics), (std::vector<std::string>{"help:workspace", "help:panels", "help:navigation",
                                                          "help:changes", "help:terminal", "help:chords"}));
  const PaletteItem& first = items.topics[0];
  EXPECT_EQ(first.Label, "Workspace map");
  EXPECT_EQ(first.Description, "Understand folders, tabs, and editor groups");
  EXPECT_EQ(first.kind, 1);
  EXPECT_EQ(first.topicID, "workspace");
  EXPECT_EQ(first.searchText, (std::vector<std::string>{"Workspace map", first.Description, "workspace"}));

  // Commands by title.
  ASSERT_EQ(ids(items.commands), (std::vector<std::string>{"file.save", "theme.switch", "editor.undo"}));
  const PaletteItem& theme = items.commands[1];
  EXPECT_EQ(theme.Description, "Customize behavior and shortcuts");
  // Command rows leave kind at its default, which is what tells them from topic rows with kind 1.
  EXPECT_EQ(theme.kind, 0);
  // A missing shortcut still takes its place as an empty string, and the keywords come after the
  // four fixed texts.
  EXPECT_EQ(theme.searchText, (std::vector<std::string>{"Switch Theme", "theme.switch", "",
                                                         "Customize behavior and shortcuts", "colors"}));
  EXPECT_EQ(items.commands[2].Detail, "Ctrl+Z");
}

TEST(PaletteHelp, CommandDescriptionsByFamily) {
  // The last two cases reach the fallback in different ways: "editor." is in no family, and
  // "filex" begins like "file." but lacks the dot.
  const std::pair<const char*, const char*> cases[] = {
      {"workspace.addFolder", "Manage folders and saved workspaces"},
      {"file.save", "Create, open, save, or find a file"},
      {"focus.editor", "Move between open files and editor groups"},
      {"output.clear", "Show, hide, or focus an editor panel"},
      {"pr.open", "Inspect or act on version-control changes"},
      {"terminal.new", "Use the integrated terminal"},
      {"keybindings.open", "Customize behavior and shortcuts"},
      {"theme.switch", "Customize behavior and shortcuts"},
      {"editor.undo", "Run this editor command"},
      {"filex", "Run this editor command"},
  };
  for (const auto& [id, text] : cases) EXPECT_EQ(paletteCommandDescription(id), text) << id;
}

TEST(PaletteHelp, TopicsClaimByIdPrefixAndChord) {
  auto items = buildPaletteHelpItems({
      helpCmd("view.keybindings", "Keyboard Shortcuts"),
      helpCmd("keybindings.open", "Settings: Open keybindings.json"),
      helpCmd("file.quickOpen", "Go to File", "Ctrl+K P"),
      helpCmd("editor.fold", "Fold", "Ctrl+Shift+["),
      helpCmd("command.palette", "Command Palette", "Ctrl+P"),
  });
  // Collects what one topic claims, in the title order of items.commands rather than the order
  // passed in. A misspelled topic identifier would give an empty list, just like a topic that
  // claims nothing.
  auto claimed = [&](const std::string& topic) {
    std::vector<std::string> out;
    for (const auto& t : paletteHelpTopics())
      if (t.ID == topic)
        for (const auto& r : items.commands)
          if (paletteTopicMatchesCommand(t, r)) out.push_back(r.ID);
    return out;
  };
  // The first is claimed for the space in "Ctrl+K P", the other two by their identifiers.
  // "Ctrl+Shift+[" is a single step, so editor.fold is left out.
  EXPECT_EQ(claimed("chords"), (std::vector<std::string>{"file.quickOpen", "view.keybindings", "keybindings.open"}));
  // One claim by exact identifier and one through the "file." prefix.
  EXPECT_EQ(claimed("workspace"), (std::vector<std::string>{"command.palette", "file.quickOpen"}));
  EXPECT_EQ(claimed("terminal"), (std::vector<std::string>{}));
}

TEST(PaletteHelp, ThresholdFollowsTheBestScore) {
  auto items = buildPaletteHelpItems({
      helpCmd("editor.undo", "Undo"),
      helpCmd("editor.redo", "Redo", "", {"undo again"}),
      helpCmd("editor.fold", "Fold Region", "", {"collapse"}),
      helpCmd("editor.foldAll", "Fold All", "", {"autocollapse"}),
      helpCmd("editor.unfold", "Unfold Region", "", {"expand"}),
  });
  // Topics are searched along with the commands, so the expected results also show that no topic
  // row passes the threshold.
  std::vector<PaletteItem> all = items.topics;
  all.insert(all.end(), items.commands.begin(), items.commands.end());
  // Returns a copy, or an empty row when the identifier is unknown.
  auto row = [&](const std::string& id) {
    for (const auto& r : all)
      if (r.ID == id) return r;
    return PaletteItem{};
  };

  // The title scores 1100; the keyword "undo again" (1100 / 2) falls under 825.
  EXPECT_EQ(scorePaletteHelpItem("undo", row("editor.redo")).score, 550);
  EXPECT_EQ(ids(filterPaletteHelpCandidates("undo", all)), (std::vector<std::string>{"editor.undo"}));

  // Only keywords match: 550 at best, so 500 (inside a keyword) stays above 412.
  EXPECT_EQ(scorePaletteHelpItem("collapse", row("editor.fold")).score, 550);
  EXPECT_EQ(scorePaletteHelpItem("collapse", row("editor.foldAll")).score, 500);
  // By title "Fold All" comes before "Fold Region", so this order can only come from the scores,
  // 550 before 500.
  EXPECT_EQ(ids(filterPaletteHelpCandidates("collapse", all)),
            (std::vector<std::string>{"editor.fold", "editor.foldAll"}));

  // A weak subsequence scores under 200 and is dropped.
  auto weak = scorePaletteHelpItem("ufrn", row("editor.unfold"));
  EXPECT_TRUE(weak.matched);
  EXPECT_LT(weak.score, 200);
  // Three quarters of a best score under 200 is lower still, so it is the fixed floor that empties
  // the result.
  EXPECT_TRUE(filterPaletteHelpCandidates("ufrn", all).empty());

  // An empty query keeps every candidate in order.
  EXPECT_EQ(filterPaletteHelpCandidates("", all), all);
}

}  // namespace
}  // namespace zuv::ui
