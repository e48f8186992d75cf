// Building the window from the configuration.
#include "app/shell/build.h"

#include "ui/panels/lists.h"

#include <algorithm>
#include <limits>

#include "app/shell/display_languages.h"
#include "app/shell/grammar_settings.h"
#include "app/shell/watch.h"
#include "app/theme/theme_styles.h"
#include "base/filepath.h"
#include "config/fileio.h"
#include "config/state.h"
#include "highlight/highlighter.h"
#include "i18n/i18n.h"
#include "tui/key.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/group/workbench_strip.h"
#include "ui/panels/output_widget.h"
#include "ui/panels/palette_help.h"
#include "ui/syntax/syntax.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/statusbar_widget.h"
#include "widgets/containers.h"
#include "widgets/labels.h"

namespace zuv::app {

namespace {

// These three floors decide whether a stored size is used at all. A smaller value is skipped and
// not raised to the floor, and a value equal to the floor is kept.
constexpr int64_t kMinSidebarWidth = 15;
constexpr int64_t kMinPanelHeight = 5;
constexpr int64_t kMinPanelWidth = 30;
constexpr int64_t kDefaultWrapMaxMB = 32;

// Stands in for a panel whose subsystem has not joined the window yet; the panel's
// owner swaps its widget in with ReplacePanelWidget, keeping the tab and its place.
widgets::WidgetPtr placeholderPanel() { return std::make_shared<widgets::LabelWidget>(); }

// Needs at least one column and three rows: a rectangle of 80 by 2 counts as off the screen, one
// of 80 by 3 as on it.
bool onScreen(const widgets::Rect& r) { return r.W >= 1 && r.H > 2; }

}  // namespace

// Each size is settled on its own, so one bad value does not discard the others. With a saved
// sidebar width of 14 and 20 in the settings, 14 is under 15 and 20 is taken; with 10 in both, the
// default of 30 stays.
LayoutValues layoutFrom(const config::State& state, const config::Settings& settings) {
  LayoutValues v;
  if (state.SidebarWidth >= kMinSidebarWidth)
    v.sidebarWidth = state.SidebarWidth;
  else if (settings.Sidebar.Width >= kMinSidebarWidth)
    v.sidebarWidth = settings.Sidebar.Width;
  // The panel's height and width have no counterpart read from the settings, so a rejected saved
  // value goes straight to the defaults of 15 and 60.
  if (state.PanelHeight >= kMinPanelHeight) v.bottomHeight = state.PanelHeight;
  if (state.PanelWidth >= kMinPanelWidth) v.rightWidth = state.PanelWidth;
  // A saved position that is not empty wins even when it is an unknown word, and the settings are
  // then not consulted. Whatever is not exactly "right" ends up as Bottom.
  const std::string& pos = !state.PanelPosition.empty() ? state.PanelPosition : settings.Panel.Position;
  v.position = pos == "right" ? ui::SplitPosition::Right : ui::SplitPosition::Bottom;
  // A stored 0 or a negative height counts as not set and lets the settings decide. When they give
  // nothing usable either, the field keeps its default of 0.
  if (state.CommitHistoryHeight >= 1)
    v.commitHistoryHeight = state.CommitHistoryHeight;
  else if (settings.Sidebar.CommitHistoryHeight >= 1)
    v.commitHistoryHeight = settings.Sidebar.CommitHistoryHeight;
  return v;
}

int bracketColorCount(const config::ThemeConfig& theme) {
  int n = theme.Editor.BracketColors.empty() ? 3 : static_cast<int>(theme.Editor.BracketColors.size());
  // The cap keeps bracketColorStyles, which is called with this count, within the bracket styles
  // that term defines.
  return std::min(n, term::kBracketColorCount);
}

std::vector<term::Style> bracketColorStyles(int count) {
  std::vector<term::Style> out;
  // Builds the styles by adding to the first one, so the bracket styles must stay consecutive in
  // the enum. The count is not limited here: callers pass one from bracketColorCount. Zero or less
  // gives an empty list.
  for (int i = 0; i < count; ++i) out.push_back(static_cast<term::Style>(term::StyleBracketColorFirst + i));
  return out;
}

std::chrono::milliseconds highlightTimeLimit(int ms) {
  return std::chrono::milliseconds(ms > 0 ? ms : 100);
}

uint16_t controlModifierMask(std::string_view modifierKey) {
  // The comparison is exact, case included, so "Super" falls through to Control.
  if (modifierKey == "super") return tui::ModMeta;
  if (modifierKey == "control+super") return tui::ModCtrl | tui::ModMeta;
  return tui::ModCtrl;
}

int64_t wordWrapMaxBytes(const config::EditorSettings& editor) {
  int64_t mb = kDefaultWrapMaxMB;
  // Both the section and the value inside it may be absent, and 32 stands unless both are there.
  // An explicit 0 therefore replaces the default and turns the limit off below.
  if (editor.LargeFiles && editor.LargeFiles->WordWrapMaxMB) mb = *editor.LargeFiles->WordWrapMaxMB;
  if (mb <= 0) return 0;
  constexpr int64_t kMaxMB = (int64_t{1} << 43) - 1;
  // The shift multiplies by 1,048,576, so 32 gives 33,554,432. The largest count that still fits
  // is 2^43 - 1; one more would reach 2^63 and overflow, so bigger values become the largest
  // int64_t and not 0, which would mean no limit.
  if (mb > kMaxMB) return std::numeric_limits<int64_t>::max();
  return mb << 20;
}

BuiltApp BuildApp(const config::AppConfig& cfg, const term::BorderSet& borders, const std::vector<std::string>& args,
                  BuildOptions opts) {
  return BuildResolvedApp(cfg, borders, resolveArgs(args, cfg.Settings.Welcome.ShowOnHome), opts);
}

BuiltApp BuildResolvedApp(const config::AppConfig& cfg, const term::BorderSet& borders, ResolvedArgs r,
                          BuildOptions opts) {
  BuiltApp out;
  // The workspace is moved in, but the files are only lent: the build opens them, and the same
  // list is handed on in FileTargets afterwards. Moving them out has to wait until this call has
  // returned.
  out.app = BuildAppFromConfig(cfg, borders, std::move(r.Workspace), r.Files, opts);
  // Goes in front of what the build has queued, so the workspace problem comes before a file that
  // failed to open.
  if (r.WorkspaceError)
    out.app->pendingStartupMessages.insert(out.app->pendingStartupMessages.begin(),
                                           {i18n::Format("status.error", {{"error", r.WorkspaceError.message()}}),
                                            view::NotifyWarning});
  out.PRURLs = std::move(r.PRURLs);
  out.FileTargets = std::move(r.Files);
  return out;
}

std::unique_ptr<App> BuildAppFromConfig(const config::AppConfig& cfg, const term::BorderSet& borders,
                                        workspace::Workspace ws, const std::vector<FileTarget>& targets,
                                        BuildOptions opts) {
  auto app = std::make_unique<App>();
  // Returning the unique_ptr at the end moves only the pointer and the App stays at its address,
  // so the callbacks that captured this one remain valid.
  App* a = app.get();  // widgets' callbacks: the application owns them and outlives them
  const config::Settings& s = cfg.Settings;

  // The path is made absolute so that it does not depend on the current directory later. If that
  // fails the path is kept as given, and with no settings file the field is left alone.
  if (!cfg.SettingsFile.empty()) {
    auto abs = base::Abs(cfg.SettingsFile);
    a->settingsFile = abs ? *abs : cfg.SettingsFile;
  }
  // The catalog in force is read by every widget built below.
  auto [locale, languageErr] = loadDisplayLanguage(s.Language.Locale, s.Language.Packs);
  a->language.locale = locale;
  a->language.requested = s.Language.Locale;
  // The palette's help topics take their titles from the catalog now in force.
  ui::InitText();

  const int brackets = bracketColorCount(cfg.Theme);
  highlight::SetTimeLimit(highlightTimeLimit(s.Editor.HighlightTimeLimit));
  highlight::SetExactPassDelay(highlight::kExactPassDelay);

  // Documents get their highlighters as they open, so the factory comes first.
  ui::InstallSyntaxHighlighting();
  ui::SetDiffSideFactory(ui::NewDiffSide);
  ui::SetDiffSideWaits(ui::GrammarWarming);
  a->EditorGroup = ui::NewEditorGroupWidget(borders, s.Editor.TabSize, s.Editor.LineNumbers, s.Editor.GutterStyle);
  a->EditorGroup->Icons = s.Appearance.Icons;
  a->EditorGroup->HighlighterForLanguage = [](const std::string& language) -> std::shared_ptr<ui::PaneHighlighter> {
    return ui::NewSyntaxHighlighterForLanguage(language);
  };
  // The same values applying the settings gives them; the highlighting switch and the
  // bracket colours are taken at start only.
  applyEditorGroupSettings(*a->EditorGroup, s);
  // An absent setting means highlighting is on.
  a->EditorGroup->SyntaxHighlight = s.Editor.SyntaxHighlight.value_or(true);
  a->EditorGroup->BracketColorStyles = bracketColorStyles(brackets);
  // The group may have no pane, hence the test. The pane takes its bracket styles from the group,
  // so the group's list must be filled first.
  if (auto& pane = a->EditorGroup->Editor) {
    applyEditorPaneSettings(*pane, s);
    pane->BracketColorStyles = a->EditorGroup->BracketColorStyles;
  }
  a->wireEditorLinks();
  installWatcher(*a);

  // Before any document opens, so each gets the user's grammars; the errors wait for
  // the Output panel.
  auto grammarErrs = loadGrammarSettings(s.Editor.Grammars);
  // Failures wait for Init: the group's error callback is not wired yet.
  if (auto opened = openFileTargets(*a->EditorGroup, targets); opened.Err)
    a->pendingStartupMessages.push_back({opened.Err.message(), view::NotifyError});

  a->Output = ui::NewOutputWidget();
  a->BottomPanel = std::make_shared<ui::BottomPanelWidget>();
  a->BottomPanel->Visible = true;
  a->BottomPanel->Borders = borders;
  a->BottomPanel->InitTabClick();
  // The first argument is a fixed identifier and the second comes from the catalog, so only the
  // title changes with the display language.
  a->BottomPanel->AddPanel("terminal", std::string(i18n::Text("panel.terminal")), placeholderPanel());
  a->Problems = ui::NewProblemsWidget();
  a->References = std::make_shared<ui::ReferencesWidget>();
  a->BottomPanel->AddPanel("problems", std::string(i18n::Text("panel.diagnostics")), a->Problems);
  a->BottomPanel->AddPanel("references", std::string(i18n::Text("panel.references")), a->References);
  // The callback holds the widget weakly, so it does not keep it alive; rows that arrive after it
  // is gone are dropped.
  std::weak_ptr<ui::ProblemsWidget> problems = a->Problems;
  a->setProblems = [problems](std::vector<ProblemItem> rows) {
    if (auto p = problems.lock()) p->SetItems(std::move(rows));
  };
  // Servers and plugins alike publish through the group, so the list follows them all.
  a->EditorGroup->OnDiagnosticsChanged = [a] { a->refreshProblems(); };
  a->BottomPanel->AddPanel("output", std::string(i18n::Text("panel.output")), a->Output);

  a->ContentSplit = std::make_shared<ui::ContentSplitWidget>();
  a->ContentSplit->Top = a->EditorGroup;
  a->ContentSplit->Bottom = a->BottomPanel;
  // Starting sizes only: the values from layoutFrom replace this height and the width below once
  // the saved state has been read.
  a->ContentSplit->BottomH = 15;
  a->ContentSplit->RightW = 60;
  a->ContentSplit->Borders = borders;
  // The panel itself is marked visible above, but the split starts without showing it. Both flags
  // must be true before its tabs take the pointer.
  a->ContentSplit->ShowBottom = false;

  a->StatusBar = std::make_shared<ui::StatusBarWidget>();
  // The model lives in the application; the widget only borrows it.
  a->StatusBar->Status = std::shared_ptr<view::StatusBar>(std::shared_ptr<void>(), &a->Status);

  a->MenuBar = std::make_shared<ui::MenuBarWidget>();
  for (const char* key : {"menu.file", "menu.edit", "menu.selection", "menu.view", "menu.options", "general.help"})
    a->MenuBar->Items.push_back(ui::MenuItem{std::string(i18n::Text(key))});
  // An index outside the list, so no menu starts out selected; 0 would be the first one.
  a->MenuBar->Selected = -1;
  a->MenuBar->Visible = true;

  config::StateRead state = config::ReadState();
  // Only the state is moved out. The error beside it stays intact and is reported near the end,
  // when the window can take messages.
  a->State = std::move(state.state);
  // Reads the state stored just above, so it must follow that assignment.
  const LayoutValues layout = layoutFrom(a->State, s);

  a->Sidebar = std::make_shared<ui::SidebarWidget>();
  a->Sidebar->Tabs->Config.Reorderable = true;
  a->Sidebar->Visible = true;
  a->Sidebar->InitTabClick();
  // The workspace's paths are read here and its folders a few lines below, both before the
  // workspace is moved into the application.
  a->Sidebar->AddPanel("explorer", std::string(i18n::Text("panel.explore")), buildExplorer(*a, s, ws.Paths(), opts.listFoldersLater));
  a->Sidebar->AddPanel("search", std::string(i18n::Text("general.find")), placeholderPanel());
  a->Sidebar->AddPanel("changes", std::string(i18n::Text("panel.changes")), placeholderPanel());
  a->Sidebar->AddPanel("outline", std::string(i18n::Text("panel.outline")), placeholderPanel());
  // Comes after the panels have been added. A saved order replaces the one from the settings as a
  // whole; the two are not merged.
  a->Sidebar->SetPanelOrder(!a->State.SidebarPanelOrder.empty() ? a->State.SidebarPanelOrder : s.Sidebar.PanelOrder);
  // Without a workspace folder the sidebar starts hidden, whatever the saved state says. With one,
  // it shows unless it was saved as hidden.
  a->Sidebar->Visible = !ws.Folders.empty() && !a->State.SidebarHidden;
  a->Sidebar->Borders = borders;

  a->SplitPanel = std::make_shared<ui::SplitPanelWidget>();
  a->SplitPanel->Left = a->Sidebar;
  a->SplitPanel->Right = a->ContentSplit;
  a->SplitPanel->Borders = borders;
  a->SplitPanel->DividerPos = layout.sidebarWidth;
  a->ContentSplit->Position = layout.position;
  a->ContentSplit->BottomH = layout.bottomHeight;
  a->ContentSplit->RightW = layout.rightWidth;
  // Takes the value once, so it must follow the decision on visibility above. The two flags are
  // separate from here on, which is why the pointer check below tests both.
  a->SplitPanel->ShowLeft = a->Sidebar->Visible;
  *a->SplitPanel->RightBorderStartY = 2;
  a->ContentSplit->RightBorderStartY = a->SplitPanel->RightBorderStartY;

  // Tab strips take pointer gestures only while they are really on the screen.
  if (auto strip = std::dynamic_pointer_cast<ui::WorkbenchTabStrip>(a->EditorGroup->TabBar))
    strip->Bar->PointerInteractionValid = [a] { return a->ContentSplit->TopContentHeight() > 3; };
  a->Sidebar->Tabs->Config.PointerInteractionValid = [a] {
    return a->Sidebar->Visible && a->SplitPanel->ShowLeft && onScreen(a->Sidebar->GetRect());
  };
  // Evaluated on each call, so it follows the panel as it is shown, hidden or resized.
  a->BottomPanel->Tabs->Config.PointerInteractionValid = [a] {
    return a->ContentSplit->ShowBottom && a->BottomPanel->Visible && onScreen(a->BottomPanel->GetRect());
  };

  a->RootBox = widgets::NewVStackWidget({a->MenuBar, a->SplitPanel, a->StatusBar});
  a->Root = ui::NewRoot(a->RootBox);
  // The root must get its mask first, because the Output panel and the editor group copy it from
  // there below. That keeps one meaning of "ctrl" in all three.
  a->Root->SetControlModifiers(controlModifierMask(s.Keyboard.ModifierKey));
  a->Root->SetForwardShortcuts(s.Terminal.ForwardShortcuts);
  a->Output->SetControlModifiers(a->Root->ControlModifiers);
  a->EditorGroup->ControlModifiers = a->Root->ControlModifiers;
  a->Root->SetFocus(a->EditorGroup);

  a->Palette = BuildTerminalPalette(cfg.Theme, {WithTransparentBackground(s.Editor.TransparentBackground),
                                                       WithTerminalSelectionStyle(s.Terminal.SelectionStyle)});
  a->Borders = borders;
  a->Settings = s;
  a->connectTerminals();
  // From here on the local workspace has been emptied by the move, so later code has to read the
  // application's copy.
  a->Workspace = std::move(ws);
  // Asks the application's workspace at each call, so folders changed later are seen.
  a->workspaceHooks.Folders = [a] { return a->Workspace.Paths(); };
  buildSearchPanel(*a, s);
  wireWelcome(*a);

  a->applyMenuBarVisibility(s.Editor.MenuBar.value_or(true));
  a->applyIcons(s.Appearance);
  a->applySidebarTabStyle(s.Sidebar.TabStyle);
  // Every value that applying compares is in place now, so the first application
  // compares with what the window holds.
  a->appliedSettings = s;

  // Files that could not be used are said once each, in the Output panel as well; the
  // status bar keeps the last, the settings.
  if (state.error)
    a->statusMessage(i18n::Format("settings.stateLoadFailed",
                                  {{"error", state.error.message()}, {"aside", config::SetAsidePath("state.json")}}),
                     view::NotifyWarning);
  if (cfg.ThemeError)
    a->statusMessage(
        i18n::Format("settings.themeLoadFailed", {{"name", s.Theme}, {"error", cfg.ThemeError.message()}}),
        view::NotifyWarning);
  if (cfg.UnusableKeysError)
    a->statusMessage(i18n::Format("keybindings.unusableKeys", {{"error", cfg.UnusableKeysError.message()}}),
                     view::NotifyWarning);
  if (cfg.KeybindingsError)
    a->statusMessage(i18n::Format("keybindings.loadFailed", {{"error", cfg.KeybindingsError.message()}}),
                     view::NotifyWarning);
  if (cfg.SettingsError)
    a->statusMessage(i18n::Format("settings.loadFailed", {{"error", cfg.SettingsError.message()}}),
                     view::NotifyWarning);
  // This one goes to the Output log only and leaves the status bar's last message in place.
  if (languageErr) a->LogOutput("error", "languages", languageErr.message());
  a->loadedGrammars = s.Editor.Grammars;
  // The errors were collected before the Output panel existed, so they are reported only now.
  reportGrammarErrors(*a, grammarErrs);
  return app;
}

}  // namespace zuv::app
