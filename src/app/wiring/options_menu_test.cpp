#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/wiring/testing_menus_test.h"

namespace zuv::app {
namespace {

using testing::Full;
using testing::RowLabels;

// Every row of a menu tree by its path ("Editor/Word Wrap").
void flatten(const std::vector<ui::ContextMenuItem>& rows, const std::string& prefix,
             std::map<std::string, ui::ContextMenuItem>& out) {
  for (const auto& r : rows) {
    if (r.IsSep) continue;
    out[prefix + r.Label] = r;
    flatten(r.Submenu, prefix + r.Label + "/", out);
  }
}

std::map<std::string, ui::ContextMenuItem> openOptions(Full& f) {
  openMenuBarDropdown(*f.app, 4);
  std::map<std::string, ui::ContextMenuItem> out;
  if (auto m = f.menu()) flatten(m->Items, "", out);
  return out;
}

TEST(OptionsMenu, DefaultsOnly) {
  Full f;
  auto rows = openOptions(f);
  EXPECT_EQ(RowLabels(f.menu()->Items), (std::vector<std::string>{"Editor", "Code Assist", "Appearance",
                                                                   "Diff Views", "Git Files", "-", "Theme",
                                                                   "Settings"}));
  EXPECT_EQ(RowLabels(rows["Editor"].Submenu),
            (std::vector<std::string>{"Word Wrap", "Line Numbers", "Indent Guides", "Syntax Highlight",
                                      "Bracket Colors", "-", "Auto Indent", "Auto Dedent", "-", "Indentation", "-",
                                      "Git Gutter", "Scrollbar Git Marks"}));
  EXPECT_EQ(rows["Diff Views"].Submenu.size(), 14u);
  EXPECT_EQ(RowLabels(rows["Git Files"].Submenu),
            (std::vector<std::string>{"Tree", "List", "File Icons", "-", "Expand All", "Collapse All"}));

  std::map<std::string, int> checks;
  std::vector<std::string> withShortcut;
  for (const auto& [path, r] : rows) {
    checks[path] = r.Checked;
    if (!r.Shortcut.empty()) withShortcut.push_back(path);
  }
  const std::map<std::string, int> want = {
      {"Editor/Word Wrap", 1},
      {"Editor/Line Numbers", 2},
      {"Editor/Syntax Highlight", 2},
      {"Editor/Auto Indent", 2},
      {"Editor/Auto Dedent", 2},
      {"Editor/Indentation", 0},
      {"Editor/Git Gutter", 2},
      {"Editor/Scrollbar Git Marks", 2},
      {"Code Assist/Enable Code Assist", 2},
      {"Code Assist/Hover Information", 2},
      {"Appearance/Font Icons", 1},
      {"Appearance/Menu Bar", 2},
      {"Appearance/Gutter Style", 0},
      {"Appearance/Border Style", 0},
      {"Diff Views/Split", 2},
      {"Diff Views/Unified", 1},
      {"Diff Views/Changes Only", 2},
      {"Diff Views/Full File", 1},
      {"Git Files/Tree", 1},
      {"Git Files/List", 2},
      {"Git Files/Expand All", 0},
      {"Git Files/Collapse All", 0},
      {"Editor", 0},
      {"Diff Views", 0},
      {"Theme", 0},
      {"Settings", 0},
  };
  for (const auto& [path, c] : want) EXPECT_EQ(checks[path], c) << path;
  // No options command has a built-in key; the menu-bar toggle and the settings view have.
  EXPECT_EQ(withShortcut, (std::vector<std::string>{"Appearance/Menu Bar", "Settings"}));
  EXPECT_EQ(rows["Appearance/Menu Bar"].Shortcut, f.reg.Get("menubar.toggle").first.Shortcut);
  EXPECT_EQ(rows["Git Files/Expand All"].Command, "changes.expandAll");
  EXPECT_EQ(rows["Settings"].Command, "settings.openUI");
}

TEST(OptionsMenu, PairedRowsAreExclusiveWhateverTheText) {
  struct Case {
    std::string diffMode, diffContext, fileView, icons;
    std::map<std::string, int> want;
  } cases[] = {
      {"", "", "", "",
       {{"Diff Views/Split", 2}, {"Diff Views/Unified", 1}, {"Diff Views/Changes Only", 2},
        {"Diff Views/Full File", 1}, {"Git Files/Tree", 1}, {"Git Files/List", 2}, {"Git Files/File Icons", 1}}},
      {"unified", "full", "tree", "nerd-font",
       {{"Diff Views/Split", 1}, {"Diff Views/Unified", 2}, {"Diff Views/Changes Only", 1},
        {"Diff Views/Full File", 2}, {"Git Files/Tree", 2}, {"Git Files/List", 1}, {"Git Files/File Icons", 2},
        {"Appearance/Font Icons", 2}}},
      {"Unified", "other", "TREE", "nerd",
       {{"Diff Views/Split", 2}, {"Diff Views/Unified", 1}, {"Diff Views/Full File", 1}, {"Git Files/List", 2},
        {"Appearance/Font Icons", 1}}},
  };
  for (const auto& c : cases) {
    Full f;
    auto& s = f.app->Settings;
    s.Editor.DiffMode = c.diffMode;
    s.Editor.DiffContext = c.diffContext;
    s.Git.FileView = c.fileView;
    s.Appearance.Icons = c.icons;
    s.Editor.SyntaxHighlight = false;
    auto rows = openOptions(f);
    for (const auto& [path, want] : c.want) EXPECT_EQ(rows[path].Checked, want) << c.diffMode << " " << path;
    EXPECT_EQ(rows["Editor/Syntax Highlight"].Checked, 1) << "explicitly off";
  }
}

TEST(OptionsMenu, GitFileRowsRunTheCallersCommands) {
  Full f;
  auto rows = buildGitFileOptions(*f.app, "changes.expandAllWorkingTree", "changes.collapseAllWorkingTree");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4].Command, "changes.expandAllWorkingTree");
  EXPECT_EQ(rows[5].Command, "changes.collapseAllWorkingTree");
  EXPECT_EQ(rows[2].Command, "options.toggleFontIcons");
}

}  // namespace
}  // namespace zuv::app
