/*
 * Checks how stored state, settings and theme become the values a window starts with, first by
 * calling the deriving functions directly and then by building whole windows. In the window tests
 * the settings and theme travel in an AppConfig passed to the constructor, while the state goes
 * through a file in the sandbox. The sandbox therefore has to exist first, and the state has to be
 * on disk before the window is built. The expectations then read the finished widget tree, the
 * workspace, the status and, in one test, the drawn screen.
 */
#include "app/shell/build.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/testing_shell_test.h"
#include "highlight/highlighter.h"
#include "i18n/i18n.h"
#include "tui/key.h"
#include "ui/group/editor_group.h"
#include "ui/panels/output_widget.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/statusbar_widget.h"
#include "widgets/containers.h"

namespace zuv::app {
namespace {

TEST(BuildLayout, StoredValuesBelowTheirBoundsFallThrough) {
  // The state's width wins if it is at least 15, then the setting's, and 30 is the last resort. So
  // 14/40 gives 40, because 14 is one short, and 14/14 gives 30, because both are refused. The
  // pair 15/0 sits exactly on the bound and is kept.
  struct Case {
    int stateWidth, settingWidth, wantWidth;
  } widths[] = {{14, 40, 40}, {14, 14, 30}, {0, 0, 30}, {50, 40, 50}, {15, 0, 15}};
  for (const auto& c : widths) {
    config::State st;
    st.SidebarWidth = c.stateWidth;
    config::Settings s;
    s.Sidebar.Width = c.settingWidth;
    EXPECT_EQ(layoutFrom(st, s).sidebarWidth, c.wantWidth) << c.stateWidth << "/" << c.settingWidth;
  }
  config::State st;
  config::Settings s;
  // One below each bound: 4 rows and 29 columns are refused, and with the settings left at their
  // defaults the results are 15 and 60. The next values up, 5 and 30, are accepted unchanged,
  // which fixes the bounds as inclusive.
  st.PanelHeight = 4;
  st.PanelWidth = 29;
  EXPECT_EQ(layoutFrom(st, s).bottomHeight, 15);
  EXPECT_EQ(layoutFrom(st, s).rightWidth, 60);
  st.PanelHeight = 5;
  st.PanelWidth = 30;
  EXPECT_EQ(layoutFrom(st, s).bottomHeight, 5);
  EXPECT_EQ(layoutFrom(st, s).rightWidth, 30);

  // The setting decides the position while the state names none. Once the state says "bottom" it
  // overrides the setting's "right".
  s.Panel.Position = "right";
  EXPECT_EQ(layoutFrom(st, s).position, ui::SplitPosition::Right);
  st.PanelPosition = "bottom";
  EXPECT_EQ(layoutFrom(st, s).position, ui::SplitPosition::Bottom);
  st.PanelPosition = "";
  // The setting "left" is no error here: the layout comes out as Bottom.
  s.Panel.Position = "left";
  EXPECT_EQ(layoutFrom(st, s).position, ui::SplitPosition::Bottom);

  // Zero in the state counts as not stored, so the setting's 7 is used; a stored 3 then beats that
  // 7.
  st.CommitHistoryHeight = 0;
  s.Sidebar.CommitHistoryHeight = 7;
  EXPECT_EQ(layoutFrom(st, s).commitHistoryHeight, 7);
  st.CommitHistoryHeight = 3;
  EXPECT_EQ(layoutFrom(st, s).commitHistoryHeight, 3);
}

TEST(BuildValues, ThemeAndSettingsDerivedValues) {
  config::ThemeConfig theme;
  // An untouched theme still yields 3 bracket colours. A listed set counts as it is, 2 for two
  // entries, up to a ceiling of 6, so eight entries give 6.
  EXPECT_EQ(bracketColorCount(theme), 3);
  theme.Editor.BracketColors = {"red", "green"};
  EXPECT_EQ(bracketColorCount(theme), 2);
  theme.Editor.BracketColors.assign(8, "red");
  EXPECT_EQ(bracketColorCount(theme), 6);

  // Zero and negative limits do not switch the limit off; both become 100 ms. A positive number is
  // taken as milliseconds.
  EXPECT_EQ(highlightTimeLimit(0), std::chrono::milliseconds(100));
  EXPECT_EQ(highlightTimeLimit(-5), std::chrono::milliseconds(100));
  EXPECT_EQ(highlightTimeLimit(250), std::chrono::milliseconds(250));

  // The masks are bits that add up: control is 2 and super is 8, so "control+super" is 10. Names
  // are matched by exact case, so "Super" is not recognised and falls back to control's 2.
  struct Mod {
    const char* name;
    uint16_t mask;
  } mods[] = {{"super", 8}, {"control+super", 10}, {"Super", 2}, {"control", 2}, {"", 2}};
  for (const auto& m : mods) EXPECT_EQ(controlModifierMask(m.name), m.mask) << m.name;

  config::EditorSettings e;
  // The default limit is 32 MB in bytes, 32 << 20 = 33554432. It applies both when the whole
  // LargeFiles group is absent and when the group is there with its limit unset.
  EXPECT_EQ(wordWrapMaxBytes(e), 33554432);
  e.LargeFiles.emplace();
  EXPECT_EQ(wordWrapMaxBytes(e), 33554432);
  // An explicit 0 is kept as 0 and is not mistaken for an unset value. Negative sizes are clamped
  // to 0 as well.
  e.LargeFiles->WordWrapMaxMB = 0;
  EXPECT_EQ(wordWrapMaxBytes(e), 0);
  e.LargeFiles->WordWrapMaxMB = -4;
  EXPECT_EQ(wordWrapMaxBytes(e), 0);
  e.LargeFiles->WordWrapMaxMB = 3;
  EXPECT_EQ(wordWrapMaxBytes(e), 3 << 20);
}

// The editor settings reach the group and its pane at start as applying gives them;
// absent switches mean on.
TEST(BuildApp, EditorSettingsReachTheGroupAndPane) {
  // Declared before the windows so that it is destroyed after them; they run inside its
  // directories.
  testing::Sandbox sb;
  // The flag is also the expected value: with the switches left unset they must read true, and
  // with them set to false they must read false.
  for (bool absent : {true, false}) {
    config::AppConfig cfg;
    auto& e = cfg.Settings.Editor;
    if (!absent) {
      e.PreviewTabs = e.ShowTrailingNewline = e.SyntaxHighlight = false;
      e.AutoDedent = e.AutoIndent = e.ScrollbarGitMarks = false;
    }
    e.WordWrap = true;
    e.WordWrapColumn = 70;
    e.DiffMode = "unified";
    e.DiffContext = "full";
    cfg.Settings.Appearance.ScrollbarGlyphs = "legacy";
    // Eight colours exceed the ceiling of six, so the styles expected below are those for 6. The
    // theme's path into the widgets is thus tested together with the cap.
    cfg.Theme.Editor.BracketColors.assign(8, "red");
    testing::Window w({}, cfg);
    const auto& g = *w.app->EditorGroup;
    const auto& p = *g.Editor;
    EXPECT_EQ(g.PreviewTabs, absent);
    EXPECT_EQ(g.ShowTrailingNewline, absent);
    EXPECT_EQ(g.SyntaxHighlight, absent);
    EXPECT_EQ(p.AutoDedent, absent);
    EXPECT_EQ(p.AutoIndent, absent);
    EXPECT_EQ(p.ScrollbarGitMarks, absent);
    EXPECT_TRUE(g.WordWrap);
    EXPECT_EQ(g.WordWrapColumn, 70);
    EXPECT_EQ(g.DiffMode, ui::DiffMode::Unified);
    EXPECT_EQ(g.DiffContext, ui::DiffContextMode::Full);
    EXPECT_TRUE(g.LegacyScrollbarGlyphs);
    EXPECT_TRUE(p.LegacyScrollbarGlyphs);
    // The group and its pane each have a BracketColorStyles member, so both are compared; one
    // being right does not prove the other.
    EXPECT_EQ(g.BracketColorStyles, bracketColorStyles(6));
    EXPECT_EQ(p.BracketColorStyles, bracketColorStyles(6));
  }
  // The styles are consecutive ids counted from StyleBracketColorFirst, so 2 colours give the
  // first id and the one after it.
  EXPECT_EQ(bracketColorStyles(2), (std::vector<term::Style>{term::StyleBracketColorFirst,
                                                             term::StyleBracketColorFirst + 1}));
}

// Keeps the order of the bar, so comparing the result checks the sequence of the menus as well as
// their names.
std::vector<std::string> MenuNames(const App& a) {
  std::vector<std::string> out;
  for (const auto& m : a.MenuBar->Items) out.push_back(m.Name);
  return out;
}

TEST(BuildApp, WholeWindowFromTheConfiguration) {
  testing::Sandbox sb;
  std::filesystem::create_directories(sb.Work("proj"));
  std::string file = sb.Write("proj/main.c", "int main(void) {\n    return 0;\n}\n");
  config::AppConfig cfg;
  cfg.Settings.Keyboard.ModifierKey = "super";
  cfg.Settings.Sidebar.Width = 40;
  cfg.Settings.Panel.Position = "right";
  cfg.Theme.Editor.BracketColors.assign(8, "blue");
  config::State st;
  // Below the smallest accepted height of 5, so the split must come out 15 high and not 4.
  st.PanelHeight = 4;
  // A partial order: the two panels named here come first and the unnamed ones, search and
  // changes, follow them.
  st.SidebarPanelOrder = {"outline", "explorer"};
  // SaveState returns an error that tests false on success. The test stops here on failure, since
  // the expectations below depend on the stored state.
  ASSERT_FALSE(config::SaveState(st));

  // A folder and a file with a line and column, both relative to the sandbox. The window is 100
  // columns by 30 rows, which makes row 29 the last one.
  testing::Window w({"proj", "proj/main.c:2:3"}, cfg, 100, 30);
  App& a = *w.app;
  EXPECT_EQ(MenuNames(a), (std::vector<std::string>{"File", "Edit", "Selection", "View", "Options", "Help"}));
  // Compares the widgets by pointer and in order: menu bar, split panel, status bar.
  EXPECT_EQ(a.RootBox->Children, (std::vector<widgets::WidgetPtr>{a.MenuBar, a.SplitPanel, a.StatusBar}));
  EXPECT_EQ(a.SplitPanel->Left, a.Sidebar);
  EXPECT_EQ(a.SplitPanel->Right, a.ContentSplit);
  EXPECT_EQ(a.ContentSplit->Top, a.EditorGroup);
  EXPECT_EQ(a.ContentSplit->Bottom, a.BottomPanel);
  EXPECT_EQ(a.BottomPanel->PanelIDs(), (std::vector<std::string>{"terminal", "problems", "references", "output"}));
  EXPECT_EQ(a.BottomPanel->PanelWidget("output"), a.Output);
  EXPECT_EQ(a.Sidebar->PanelIDs(), (std::vector<std::string>{"outline", "explorer", "search", "changes"}));
  EXPECT_TRUE(a.Sidebar->Visible);
  EXPECT_TRUE(a.SplitPanel->ShowLeft);
  // The state stores no sidebar width, so the setting's 40 becomes the divider position.
  EXPECT_EQ(a.SplitPanel->DividerPos, 40);
  EXPECT_EQ(a.ContentSplit->BottomH, 15);
  EXPECT_EQ(a.ContentSplit->Position, ui::SplitPosition::Right);
  // Two separate flags: the split keeps the panel off the screen although the panel widget itself
  // counts as visible.
  EXPECT_FALSE(a.ContentSplit->ShowBottom);
  EXPECT_TRUE(a.BottomPanel->Visible);
  EXPECT_EQ(a.ContentSplit->RightBorderStartY, a.SplitPanel->RightBorderStartY);
  EXPECT_EQ(*a.Root->ControlModifiers, tui::ModMeta);
  EXPECT_EQ(a.Output->ControlModifiers, a.Root->ControlModifiers);
  EXPECT_EQ(a.Root->Focused, a.EditorGroup);
  EXPECT_EQ(a.EditorGroup->BracketColorStyles.size(), 6u);
  EXPECT_EQ(a.Workspace.Paths(), std::vector<std::string>{sb.Work("proj")});

  // An assertion, because the checks below dereference the active tab.
  ASSERT_EQ(a.EditorGroup->TabCount(), 1);
  EXPECT_EQ(a.EditorGroup->ActiveFilePath(), file);
  EXPECT_EQ(a.EditorGroup->ActiveLanguage(), "c");
  EXPECT_EQ(a.EditorGroup->activeTab()->Cur->Line, 1);
  EXPECT_EQ(a.EditorGroup->activeTab()->Cur->Col, 2);
  EXPECT_EQ(w.targets, (std::vector<FileTarget>{{file, 2, 3}}));

  // Initialised and drawn: every part of the window is on the screen.
  w.Init();
  w.RunQueued();
  // A missing word makes find return npos, the largest size_t, so this one comparison fails for
  // "File" absent as well as for "File" too far right.
  EXPECT_LT(w.Row(0).find("File"), 4u) << w.Screen();
  EXPECT_NE(w.Row(0).find("Help"), std::string::npos);
  EXPECT_NE(w.Screen().find("main.c"), std::string::npos) << w.Screen();
  EXPECT_NE(w.Screen().find("return 0;"), std::string::npos);
  EXPECT_NE(w.Screen().find("Outline"), std::string::npos);
  std::string status = w.Row(29);
  EXPECT_NE(status.find("Ln 2, Col 3"), std::string::npos) << status;
  EXPECT_NE(status.find("Spaces: 4"), std::string::npos) << status;
  EXPECT_NE(status.find("UTF-8"), std::string::npos);
  EXPECT_NE(status.find("LF"), std::string::npos);
}

TEST(BuildApp, NoFolderNoSidebarAndSettingsErrorShown) {
  testing::Sandbox sb;
  config::State st;  // not hidden, yet no folder to show
  ASSERT_FALSE(config::SaveState(st));
  config::AppConfig cfg;
  cfg.SettingsError = base::Error::New("settings.json: bad");
  // Turning the menu bar off removes it from the root box altogether, which leaves two children
  // below.
  cfg.Settings.Editor.MenuBar = false;
  testing::Window w({"--welcome"}, cfg);
  App& a = *w.app;
  EXPECT_FALSE(a.Sidebar->Visible);
  EXPECT_FALSE(a.SplitPanel->ShowLeft);
  EXPECT_EQ(a.Status.Notification, "Could not load settings: settings.json: bad. Fix the file and reload settings.");
  EXPECT_EQ(a.Status.NotifyLevel, view::NotifyWarning);
  EXPECT_EQ(a.RootBox->Children, (std::vector<widgets::WidgetPtr>{a.SplitPanel, a.StatusBar}));
  // The settings problem is reported twice, as the status notification and as a single warning
  // line in the Output panel.
  ASSERT_EQ(a.Output->Lines.size(), 1u);
  EXPECT_EQ(a.Output->Lines[0].Level, "warn");
}

// Every configuration file that could not be used is said at start-up, in the Output
// panel each; the status bar keeps the settings' problem, said last.
TEST(BuildApp, EveryUnusableConfigurationFileIsSaid) {
  testing::Sandbox sb;
  // The closing brace is left out, so the state file cannot be parsed. It is written directly
  // because SaveState would produce valid JSON.
  std::string state = sb.dir.WriteFile("config/state.json", "{\"sidebarWidth\": 3");
  config::AppConfig cfg;
  cfg.Settings.Theme = "mine";
  cfg.ThemeError = base::Error::New("mine.json: bad");
  cfg.UnusableKeysError = base::Error::New("keybindings.json: keybinding \"cmd+s\": unknown modifier \"cmd\"");
  cfg.KeybindingsError = base::Error::New("keybindings.json: parse error at line 3, column 1");
  cfg.SettingsError = base::Error::New("settings.json: bad");
  testing::Window w({"--welcome"}, cfg);
  App& a = *w.app;
  std::vector<std::string> lines;
  for (const auto& l : a.Output->Lines) {
    EXPECT_EQ(l.Level, "warn") << l.Message;
    lines.push_back(l.Message);
  }
  // The order is state, theme, unusable keys, key bindings, settings. The count is asserted first
  // so that the indexing below stays in range.
  ASSERT_EQ(lines.size(), 5u);
  // rfind with position 0 can match only at the start, which makes this a prefix test and leaves
  // the rest of the parser's message free.
  EXPECT_EQ(lines[0].rfind("Could not load the window state: " + state + ": parse error at line 1", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find("keeps that file as state.json.corrupt"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "Could not load theme mine: mine.json: bad");
  EXPECT_EQ(lines[2], "Some key bindings cannot be used: keybindings.json: keybinding \"cmd+s\": unknown modifier \"cmd\"");
  EXPECT_EQ(lines[3],
            "Could not load key bindings: keybindings.json: parse error at line 3, column 1. The built-in keys are in "
            "use; fix the file and restart.");
  EXPECT_EQ(a.Status.Notification, lines[4]);
}

TEST(BuildApp, StateHidesTheSidebarAndSetsTheHighlightLimit) {
  testing::Sandbox sb;
  config::State st;
  st.SidebarHidden = true;
  // The state's "bottom" competes with the setting's "right" below, and the state has to win in
  // the built window too.
  st.PanelPosition = "bottom";
  ASSERT_FALSE(config::SaveState(st));
  config::AppConfig cfg;
  cfg.Settings.Panel.Position = "right";
  cfg.Settings.Editor.HighlightTimeLimit = 0;
  testing::Window w({}, cfg);
  // Without arguments the working directory becomes the folder, so here the sidebar is hidden by
  // the state and not for lack of a folder.
  EXPECT_EQ(w.app->Workspace.Paths(), std::vector<std::string>{sb.Work()});
  EXPECT_FALSE(w.app->Sidebar->Visible);
  EXPECT_EQ(w.app->ContentSplit->Position, ui::SplitPosition::Bottom);
  // The limit is read back from the highlighter's own options and not from the app. The configured
  // 0 has become 100 ms.
  EXPECT_EQ(highlight::tokenizeOptions().TimeLimit, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace zuv::app
