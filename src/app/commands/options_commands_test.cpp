/*
 * Checks the options commands from registration to their effect on the live settings, the applied
 * copy and the saved file. The fixture registers them in a test window whose settings live in a
 * temporary folder; tests then run a command by its id, or call a function directly, and compare
 * the three records. Keeping them apart shows a change that was saved but not applied, or applied
 * but not saved. The last tests leave settings aside and check which view expand and collapse
 * reach.
 */
#include "app/commands/options_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/commands/style_pickers.h"
#include "app/commands/testing_commands_test.h"
#include "app/sourcecontrol/changes_panel.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "config/settings.h"
#include "ui/commitview/commit_detail.h"
#include "ui/workbench/sidebar_widget.h"
#include "widgets/containers.h"
#include "widgets/tabs.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

// A window with the options commands and its settings file in a temporary folder.
struct Options : testing::SettingsWindow {
  // Command ids in the order the registry reported them, since looking a command up by id says
  // nothing about order.
  std::vector<std::string> order;
  Options() : SettingsWindow("zuv-options") {
    // The hook must be in place before the registration on the next line, or order would stay
    // empty. It captures this, so the fixture has to stay where it was built.
    w.reg.OnRegister = [this](const command::Command& c) { order.push_back(c.ID); };
    registerOptionsCommands(w.app);
  }
  bool fileExists() const { return std::filesystem::exists(path); }
};

TEST(OptionsCommands, RegisteredInOrderWithTitlesAndKeywords) {
  Options o;
  // Pairs of id and English title in table order. A row added to, moved in or removed from the
  // table needs the same change here.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"options.toggleSyntaxHighlight", "Toggle Syntax Highlight"},
      {"options.toggleLineNumbers", "Toggle Line Numbers"},
      {"options.toggleIndentGuides", "Toggle Indent Guides"},
      {"options.toggleWordWrap", "Toggle Word Wrap"},
      {"options.diffViewMode", "Change Diff View Mode"},
      {"options.diffContext", "Change Diff Context"},
      {"options.useSplitDiff", "Use Split Diff by Default"},
      {"options.useUnifiedDiff", "Use Unified Diff by Default"},
      {"options.useChangesOnlyDiff", "Show Changes Only by Default"},
      {"options.useFullFileDiff", "Show Full File Diff by Default"},
      {"options.toggleDiffWordWrap", "Toggle Diff Word Wrap Default"},
      {"options.toggleDiffHighContrast", "Toggle High Contrast Diffs"},
      {"options.toggleDiffSigns", "Toggle Diff Gutter Signs"},
      {"options.toggleDiffSignsColor", "Toggle Colored Diff Gutter Signs"},
      {"options.toggleDiffGutterHighlight", "Toggle Diff Gutter Highlight"},
      {"options.toggleDiffColorGutterNumbers", "Toggle Colored Diff Gutter Numbers"},
      {"options.toggleDiffCollapsedEmphasis", "Toggle Collapsed Diff Row Emphasis"},
      {"options.toggleDiffScrollbarGitMarks", "Toggle Diff Scrollbar Git Marks"},
      {"options.useGitFileTree", "View Git Files as Tree"},
      {"options.useGitFileList", "View Git Files as List"},
      {"options.toggleFontIcons", "Toggle Font Icons"},
      {"options.toggleAutoIndent", "Toggle Auto Indent"},
      {"options.toggleAutoDedent", "Toggle Auto Dedent"},
      {"options.toggleShowTrailingNewline", "Toggle Show Trailing Newline"},
      {"options.toggleBracketColors", "Toggle Bracket Pair Colorization"},
      {"options.toggleTransparentBackground", "Toggle Transparent Background"},
      {"options.toggleLSP", "Toggle LSP"},
      {"options.toggleLSPHover", "Toggle LSP Hover"},
      {"options.toggleGitGutter", "Toggle Git Gutter"},
      {"options.toggleScrollbarGitMarks", "Toggle Scrollbar Git Marks"},
      {"options.gutterStyle", "Change Gutter Style"},
      {"options.borderStyle", "Change Border Style"},
      {"options.editorSelectionStyle", "Change Editor Selection Style"},
      {"options.terminalSelectionStyle", "Change Terminal Selection Style"},
      {"options.indentation", "Editor Indentation"},
  };
  // Fatal on purpose: the loop indexes order by the length of want, so the sizes must agree before
  // it starts.
  ASSERT_EQ(o.order.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(o.order[i], want[i].first) << i;
    auto [c, ok] = o.w.reg.Get(want[i].first);
    ASSERT_TRUE(ok);
    EXPECT_EQ(c.Title, want[i].second);
    EXPECT_FALSE(c.Hidden) << c.ID;
    EXPECT_TRUE(c.Shortcut.empty()) << c.ID;
    if (c.ID == "options.toggleBracketColors") {
      EXPECT_TRUE(c.Keywords.empty());
    } else {
      // Three is the two shared words plus at least one of the row's own.
      ASSERT_GE(c.Keywords.size(), 3u) << c.ID;
      EXPECT_EQ(c.Keywords[0], "preferences") << c.ID;
      EXPECT_EQ(c.Keywords[1], "settings") << c.ID;
    }
  }
  // One record checked in full, to show that the row's own words follow the shared ones unchanged
  // and in order.
  testing::ExpectRecords(o.w.reg,
                         {{"options.toggleFontIcons",
                           "Toggle Font Icons",
                           {"preferences", "settings", "explorer", "git", "files", "icons", "nerd font"}}});
}

TEST(OptionsCommands, OptionalFlipsReadAbsentAsOnAndStoreExplicitValues) {
  // Each accessor returns a reference into whichever Settings it is given. The same one can
  // therefore clear the live value and read the live, applied and saved records.
  const std::vector<std::pair<const char*, std::function<std::optional<bool>&(config::Settings&)>>> cases = {
      {"options.toggleSyntaxHighlight", [](config::Settings & s) -> auto& {return s.Editor.SyntaxHighlight;
}
}  // namespace
, {"options.toggleAutoIndent", [](config::Settings& s) -> auto& {return s.Editor.AutoIndent;
}  // namespace zuv::app
}
, {"options.toggleAutoDedent", [](config::Settings& s) -> auto& {return s.Editor.AutoDedent;
}
}
, {"options.toggleShowTrailingNewline", [](config::Settings& s) -> auto& {return s.Editor.ShowTrailingNewline;
}
}
, {"options.toggleGitGutter", [](config::Settings& s) -> auto& {return s.Editor.GitGutter;
}
}
, {"options.toggleScrollbarGitMarks", [](config::Settings& s) -> auto& {return s.Editor.ScrollbarGitMarks;
}
}
, {"options.toggleLSP", [](config::Settings& s) -> auto& {return s.LSP.Enabled;
}
}
, {"options.toggleLSPHover", [](config::Settings& s) -> auto& {return s.LSP.Hover;
}
}
,
}
;
for (const auto& [id, field] : cases) {
  Options o;
  // Clearing the value first makes the starting state absent, whatever the default is. The first
  // run must then store an explicit false, because absent reads as on.
  field(o.w.app.Settings).reset();
  ASSERT_TRUE(o.w.run(id)) << id;
  EXPECT_EQ(field(o.w.app.Settings), std::optional<bool>(false)) << id;
  EXPECT_EQ(field(o.w.app.appliedSettings), std::optional<bool>(false)) << id << ": applied";
  // Read back from the settings file, so this covers the writing as well as the change in memory.
  auto first = o.saved();
  EXPECT_EQ(field(first), std::optional<bool>(false)) << id << ": saved";
  // The second run starts from the stored false and must give an explicit true, not a return to
  // absent.
  o.w.run(id);
  auto second = o.saved();
  EXPECT_EQ(field(second), std::optional<bool>(true)) << id << ": saved again";
}
}

// Runs each command twice in a fresh window. A flip has to come back to its starting value on the
// second run, while a fixed value has to stay.
TEST(OptionsCommands, PlainFlipsAndFixedValues) {
  using S = config::Settings;
  // The reader turns a setting into text, bools as "on" or "off", so flips and string settings fit
  // one table. The first expected value of a flip depends on the default: line numbers go to "off"
  // first because they start on, word wrap to "on" because it starts off.
  struct Case {
    const char* id;
    std::function<std::string(const S&)> read;
    std::vector<std::string> afterEachRun;
  } cases[] = {
      {"options.toggleLineNumbers",
       [](const S& s) { return s.Editor.LineNumbers ? "on" : "off"; },
       {"off", "on"}},
      {"options.toggleWordWrap", [](const S& s) { return s.Editor.WordWrap ? "on" : "off"; }, {"on", "off"}},
      {"options.toggleDiffCollapsedEmphasis",
       [](const S& s) { return s.Editor.DiffCollapsedEmphasis ? "on" : "off"; },
       {"on", "off"}},
      {"options.toggleDiffSignsColor",
       [](const S& s) { return s.Editor.DiffSignsColor ? "on" : "off"; },
       {"off", "on"}},
      {"options.useUnifiedDiff", [](const S& s) { return s.Editor.DiffMode; }, {"unified", "unified"}},
      {"options.useFullFileDiff", [](const S& s) { return s.Editor.DiffContext; }, {"full", "full"}},
      {"options.useGitFileTree", [](const S& s) { return s.Git.FileView; }, {"tree", "tree"}},
      {"options.toggleFontIcons", [](const S& s) { return s.Appearance.Icons; }, {"nerd-font", "none"}},
  };
  for (const auto& c : cases) {
    // A new window for each case keeps one command's saved settings from becoming the next one's
    // starting point.
    Options o;
    for (const auto& want : c.afterEachRun) {
      o.w.run(c.id);
      EXPECT_EQ(c.read(o.w.app.Settings), want) << c.id;
      EXPECT_EQ(c.read(o.w.app.appliedSettings), want) << c.id << ": applied";
      EXPECT_EQ(c.read(o.saved()), want) << c.id << ": saved";
    }
  }
}

TEST(OptionsCommands, FontIconsTurnOnOnlyFromNone) {
  // Just the exact text "none" leads to "nerd-font". An empty or unknown value such as "emoji"
  // counts as icons being on and goes to "none".
  const std::pair<const char*, const char*> cases[] = {
      {"none", "nerd-font"}, {"nerd-font", "none"}, {"", "none"}, {"emoji", "none"}};
  for (const auto& [before, after] : cases) {
    Options o;
    o.w.app.Settings.Appearance.Icons = before;
    // Called directly, not by id, since the starting value is what varies here.
    ToggleFileIcons(o.w.app);
    EXPECT_EQ(o.saved().Appearance.Icons, after) << before;
  }
}

TEST(OptionsCommands, SettingTheValueAlreadySetStillWritesAndApplies) {
  Options o;
  o.w.app.Settings.Editor.DiffMode = "split";
  o.w.app.appliedSettings.Editor.DiffMode = "unified";  // a stale application shows the re-application
  // With no file beforehand, its presence after the command proves that a write took place even
  // though the live value did not change.
  ASSERT_FALSE(o.fileExists());
  o.w.run("options.useSplitDiff");
  EXPECT_TRUE(o.fileExists());
  EXPECT_EQ(o.saved().Editor.DiffMode, "split");
  EXPECT_EQ(o.w.app.appliedSettings.Editor.DiffMode, "split");
}

TEST(OptionsCommands, LspHoverOffDismissesTheHover) {
  Options o;
  bool shown = true;
  // Stands in for the window's own callback and records that it was called. It captures a local by
  // reference, which is fine as the local is declared before the command runs and outlives it.
  o.w.app.DismissHover = [&] { shown = false; };
  o.w.run("options.toggleLSPHover");
  EXPECT_FALSE(shown);
  EXPECT_EQ(o.saved().LSP.Hover, std::optional<bool>(false));
  // Turning hover on again must save true. The flip began from the default, which reads as on, so
  // the first run was the one that had to dismiss.
  o.w.run("options.toggleLSPHover");
  EXPECT_EQ(o.saved().LSP.Hover, std::optional<bool>(true));
}

TEST(OptionsCommands, SyntaxHighlightAnnouncesARestartOnlyWhenSaved) {
  {
    Options o;
    o.w.run("options.toggleSyntaxHighlight");
    EXPECT_EQ(o.w.app.Status.Notification, "Restart to apply syntax highlight changes");
  }
  {
    Options o;
    // Malformed content in the existing settings file makes the save fail. The message must then
    // be the save error, with no restart notice in its place.
    std::ofstream(o.path) << "{ broken";
    o.w.run("options.toggleSyntaxHighlight");
    EXPECT_EQ(o.w.app.Status.Notification.rfind("Could not save settings: ", 0), 0u)
        << o.w.app.Status.Notification;
    // A failed save does not hold back the application: the applied copy already has the new
    // value.
    EXPECT_EQ(o.w.app.appliedSettings.Editor.SyntaxHighlight, std::optional<bool>(false));
  }
}

TEST(OptionsCommands, PickersAndIndentationOpenTheirDialogs) {
  const std::pair<const char*, const char*> cases[] = {
      {"options.diffViewMode", "Diff View Mode"},
      {"options.diffContext", "Diff Context"},
      {"options.gutterStyle", "Gutter Style"},
      {"options.borderStyle", "Border Style"},
      {"options.editorSelectionStyle", "Editor Selection Style"},
      {"options.terminalSelectionStyle", "Terminal Selection Style"},
      {"options.indentation", "Editor Indentation"},
  };
  // One window per case, so the dialog found is the one this command opened and not one left from
  // the case before.
  for (const auto& [id, title] : cases) {
    Options o;
    o.w.run(id);
    ASSERT_TRUE(o.w.dialog()) << id;
    EXPECT_EQ(o.w.dialog()->Title, title);
  }
}

TEST(OptionsCommands, EditorIndentationSetsTheTabAndDefaultsAndOnlySaves) {
  Options o;
  // An open tab is needed because the dialog changes the active tab as well as the defaults.
  o.w.tab("/w/a.txt", "x\n");
  o.w.run("options.indentation");
  auto d = o.w.dialog();
  ASSERT_TRUE(d);
  auto stack = std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content);
  ASSERT_TRUE(stack);
  // The stack's first child chooses between tabs and spaces, the second the width; both are set by
  // item id before Apply reads them.
  std::dynamic_pointer_cast<widgets::TabsWidget>(stack->Children[0])->SetActive("tabs");
  std::dynamic_pointer_cast<widgets::TabsWidget>(stack->Children[1])->SetActive("8");
  o.w.press("Apply");
  // The choice has to arrive in three places: the active tab, the editor showing it, and the
  // group's own defaults. The group stores it the other way round, so UseTabs true there is
  // InsertSpaces false.
  EXPECT_EQ(o.w.group().activeTab()->TabSize, 8);
  EXPECT_TRUE(o.w.group().activeTab()->UseTabs);
  EXPECT_EQ(o.w.group().Editor->TabSize, 8);
  EXPECT_TRUE(o.w.group().Editor->UseTabs);
  EXPECT_EQ(o.w.group().TabSize, 8);
  EXPECT_FALSE(o.w.group().InsertSpaces);
  EXPECT_EQ(o.saved().Editor.TabSize, 8);
  EXPECT_FALSE(o.saved().Editor.InsertSpaces);
  // The applied copy still has the default width, which shows that this dialog saves without the
  // full application the toggles go through.
  EXPECT_EQ(o.w.app.appliedSettings.Editor.TabSize, config::Settings{}.Editor.TabSize)
      << "no full application";
}

// Two files, both collapsed.
std::shared_ptr<ui::CommitDetailWidget> collapsedCommit() {
  // Collapsed at the start so that an expand shows as a change; the caller keeps the pointer and
  // reads the state from it after the widget goes into a tab.
  auto c = ui::NewCommitDetailWidget("/w", "abc", "abc", false);
  std::vector<ui::CommitDetailFile> files(2);
  files[0].Status = "M";
  files[0].Path = "a.txt";
  files[1].Status = "M";
  files[1].Path = "b.txt";
  c->SetDetail("message", std::move(files), "");
  c->setAllFilesCollapsed(true);
  return c;
}

// A window whose sidebar shows the Changes panel with one collapsed folder row.
struct GitFiles : Options {
  // The test shares this node with the panel's tree, so its Expanded flag can be read directly
  // after a command.
  std::shared_ptr<widgets::TreeNode> folder = std::make_shared<widgets::TreeNode>();
  GitFiles() {
    w.app.Changes = std::make_shared<ChangesPanel>(nullptr);
    folder->ID = "folder";
    // The child gives the folder something to expand.
    folder->Children.push_back(std::make_shared<widgets::TreeNode>());
    w.app.Changes->Tree->SetItems({folder});
    w.app.Sidebar = std::make_shared<ui::SidebarWidget>();
    w.app.Sidebar->AddPanel("explorer", "Explorer", std::make_shared<widgets::testing::Leaf>());
    w.app.Sidebar->AddPanel("changes", "Changes", std::make_shared<widgets::testing::Leaf>());
    // The panel is reached only while "changes" is the active id, so this is the precondition for
    // the fallback the tests look for.
    w.app.Sidebar->SetActivePanel("changes");
  }
};

TEST(GitFilesExpansion, ACommitTabWinsOverTheChangesPanel) {
  GitFiles g;
  auto commit = collapsedCommit();
  // The commit widget becomes the active tab's content, which is where the expand and collapse
  // functions look first.
  g.w.group().OpenPluginTab("commit:abc", "abc", commit);
  ExpandAllGitFiles(g.w.app);
  EXPECT_FALSE(commit->fileCollapsed(0));
  EXPECT_FALSE(commit->fileCollapsed(1));
  EXPECT_FALSE(g.folder->Expanded) << "the Changes panel is left alone";
  // The commit detail variant reaches the same view, so with a commit tab active the two families
  // act alike.
  CollapseAllCommitDetailFiles(g.w.app);
  EXPECT_TRUE(commit->fileCollapsed(0));
}

TEST(GitFilesExpansion, WithoutACommitTabOnlyTheGitFilesOperationsReachThePanel) {
  GitFiles g;
  // An ordinary file tab is active, so there is no commit view to find and the fallback decides
  // the result.
  g.w.tab("/w/a.txt");
  ExpandAllCommitDetailFiles(g.w.app);
  EXPECT_FALSE(g.folder->Expanded);
  ExpandAllGitFiles(g.w.app);
  EXPECT_TRUE(g.folder->Expanded);
  CollapseAllGitFiles(g.w.app);
  EXPECT_FALSE(g.folder->Expanded);

  // The folder is collapsed again by now, so if the hidden panel were reached its flag would turn
  // true.
  g.w.app.Sidebar->SetActivePanel("explorer");
  ExpandAllGitFiles(g.w.app);
  EXPECT_FALSE(g.folder->Expanded) << "the Changes panel is not the active one";
}

}  // namespace
}  // namespace zuv::app
