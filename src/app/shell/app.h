// The application object: the state of one running window and the operations on it.
// Later pieces add their fields here as their types come into being.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/command_hooks.h"
#include "app/shell/dialogs.h"
#include "app/shell/dispatch.h"
#include "app/shell/hooks.h"
#include "app/shell/open_targets.h"
#include "app/shell/plugin_hooks.h"
#include "app/shell/refresh.h"
#include "app/shell/search_replace.h"
#include "app/shell/repository_resource.h"
#include "app/shell/settings_hooks.h"
#include "app/shell/language_actions.h"
#include "app/shell/large_files.h"
#include "app/shell/menu_hooks.h"
#include "app/shell/tasks.h"
#include "app/shell/terminals.h"
#include "app/shell/view_hooks.h"
#include "app/shell/welcome.h"
#include "asynctask/task.h"
#include "base/context.h"
#include "config/keys.h"
#include "config/settings.h"
#include "config/state.h"
#include "term/style.h"
#include "ui/surface/terminal_palette.h"
#include "view/status.h"
#include "workspace/workspace.h"

namespace zuv::term {
class TcellScreen;
}
namespace zuv::net {
struct Request;
struct Response;
}  // namespace zuv::net
namespace zuv::plugin {
struct LanguageUpdate;
struct LanguageUpdateRequest;
}  // namespace zuv::plugin
namespace zuv::ui {
class BottomPanelWidget;
class CommandLineWidget;
class ContentSplitWidget;
class EditorGroupWidget;
class OutputWidget;
class ProblemsWidget;
class ReferencesWidget;
class Root;
class SearchWidget;
class SidebarWidget;
class SplitPanelWidget;
class MenuBarWidget;
class StatusBarWidget;
class WidgetAdapter;
class TerminalClipboardTarget;
class TerminalPanelWidget;
class DiffEditorWidget;
class NavigationPanel;
class SelectDialogWidget;
struct ContextMenuItem;
enum class SplitPosition : uint8_t;
}  // namespace zuv::ui
namespace zuv::widgets {
class DialogWidget;
class DrawerWidget;
class InputWidget;
class VStackWidget;
class Widget;
struct KeyValueEntry;
struct MenuEntry;
struct SelectItem;
struct TreeNode;
}
namespace zuv::command {
class Registry;
}
namespace zuv::plugin {
class Manager;
class Plugin;
}
namespace zuv::render {
class Renderer;
}
namespace zuv::lsp {
class Manager;
}
namespace zuv::watcher {
class Watcher;
}
namespace zuv::image {
class Layer;
}

namespace zuv::app {

class TerminalPaletteSource;
struct MenuTables;
class FindBar;
class RepositoryState;
class ChangesPanel;
struct SourceControl;
class settingsView;  // src/app/commands/settings_view.h
class AppsPanel;     // src/app/commands/apps_panel.h
struct LanguageUpdateResult;  // language_updates.h
class ServerLogFlow;

// A running commit-detail read: its incarnation and how to cancel it.
struct commitDetailRequest {
  uint64_t incarnation = 0;
  std::function<void()> cancel;
};

class App {
 public:
  // Everything below is touched on the UI loop only, unless a comment says otherwise.

  // The window's widgets, built with the window; null until then.
  std::shared_ptr<ui::Root> Root;
  std::shared_ptr<ui::EditorGroupWidget> EditorGroup;
  // The active tab's path, "" without one. A reference into the group's tabs, for the
  // hooks run on every key that read it before anything can open or close a tab.
  const std::string& activeFilePath() const;
  std::shared_ptr<ui::SidebarWidget> Sidebar;
  std::shared_ptr<ui::SplitPanelWidget> SplitPanel;
  std::shared_ptr<ui::ContentSplitWidget> ContentSplit;
  std::shared_ptr<ui::BottomPanelWidget> BottomPanel;
  std::shared_ptr<ui::MenuBarWidget> MenuBar;
  // The root's main widget: menu bar (while shown), split panel, status bar.
  std::shared_ptr<widgets::VStackWidget> RootBox;
  std::shared_ptr<ui::StatusBarWidget> StatusBar;
  view::StatusBar Status;
  // The frame characters every framed widget and dialog draws with.
  term::BorderSet Borders = term::SingleBorderSet;
  // The screen; nullptr when the application runs without a terminal. Not owned.
  // Background workers only post events, and only through the queue handle.
  term::TcellScreen* Screen = nullptr;
  // The size of one terminal cell in pixels as last measured; 0 while unknown.
  int imageCellW = 0;
  int imageCellH = 0;
  // The live settings: commands edit this record, then save and apply it.
  config::Settings Settings;
  std::string settingsFile;  // the --config file; empty when none was named
  // The interface state as last read or saved ("state.json").
  config::State State;
  // The user's applications as last synchronised, the commands registered for them
  // (removed before the next synchronisation) and the Apps panel's filter.
  std::vector<config::Application> apps;
  std::vector<std::string> appCommandIDs;
  std::shared_ptr<asynctask::Task<std::vector<config::Application>>> appsSearch;
  std::shared_ptr<AppsPanel> Apps;  // the Apps page, made by the first synchronisation
  int TerminalSeq = 0;        // terminal identifiers are made from it
  std::string forwardSocket;  // this instance's forwarding socket; empty while none listens
  // The effective key bindings: the defaults merged with the user's file.
  std::vector<config::KeyBinding> Keybindings;
  command::Registry* Reg = nullptr;  // set before the commands are registered; not owned
  // What had the focus before a menu opened; it gets it back when the menu closes.
  std::weak_ptr<widgets::Widget> menuReturnFocus;
  // The fixed menu tables (src/app/wiring/menus.h); null until built.
  std::shared_ptr<MenuTables> menuText;
  // Pop-up menu seams of later subsystems.
  MenuHooks menuHooks;
  // Takes the remembered widget out of menuReturnFocus and focuses it; the editor group
  // when nothing (or a destroyed widget) was remembered.
  void restoreMenuFocus();
  bool findStale = false;  // the find highlights are out of date after an edit
  std::string invalidPatternNotice;  // the warning reportInvalidPattern showed last
  // Refreshes the find hits 150 ms after the last edit; made on first use.
  std::shared_ptr<asynctask::Task<bool>> findRefresh;
  // The bar of the open find/replace pair that is not shown, kept for the switch back.
  widgets::WidgetPtr findBarSpare;
  // The running commit-detail reads by key. Background workers use these: hold
  // commitDetailMu.
  std::mutex commitDetailMu;
  uint64_t commitDetailNext = 0;
  std::map<std::string, commitDetailRequest> commitDetailRequests;
  std::string Version;
  // The host terminal's colours as captured at start-up; null on the in-memory screen.
  std::shared_ptr<TerminalPaletteSource> TerminalPalette;
  std::shared_ptr<plugin::Manager> PluginManager;  // null until the entry point sets it
  PluginHooks pluginHooks;
  // Where a plugin acting in the user's place is held to its grant outside the command
  // table (plugin_hooks.h): a widget action doing a built-in command's work asks mayRun
  // with that command first (false: refused for the plugin); a file the editor writes
  // for the act asks writeRefusal; git run for it in a repository asks mayRunGit (the
  // command, then git's line args in dir as a plugin's own run is checked); userOnly(f)
  // does nothing while a plugin acts. carryAct() keeps the act in force for work that
  // finishes later: what it returns runs a function inside that act again.
  bool mayRun(std::string_view id);
  base::Error writeRefusal(const std::string& path);
  base::Error workspaceRefusal(const std::vector<std::string>& folders);
  // trees, when given, gets the folders the run may write files in while a plugin acts.
  bool mayRunGit(std::string_view id, const std::string& dir, const std::vector<std::string>& args,
                 std::vector<std::string>* trees = nullptr);
  // Null unless trees holds folders: then called once the runs writing them have ended.
  std::function<base::Error()> gitPlantWatch(std::vector<std::string> trees);
  std::function<void()> userOnly(std::function<void()> f);
  std::function<void(const std::function<void()>&)> carryAct();
  // Plugins waiting for the user to approve their permissions, first one first.
  std::vector<std::shared_ptr<plugin::Plugin>> PendingPluginApprovals;
  // The open plugin approval dialog; null when none is open.
  widgets::WidgetPtr approvalDialog;
  // The Output panel; nullptr until the bottom panel is built.
  std::shared_ptr<ui::OutputWidget> Output;
  // The sidebar's Search panel; nullptr until the sidebar is built.
  std::shared_ptr<ui::SearchWidget> Search;
  searchReplaceState searchReplace;
  // The file diffs of the pull requests the Changes panel shows, one list per request
  // in panel order; unset while it shows none. The search reads them as texts.
  std::function<std::vector<std::vector<PullRequestDiff>>()> pullRequestDiffs;
  std::string runningRepoOp;  // the repository operation running; empty when none
  // The open plugin drawer (its adapter) and the panel inside it.
  std::shared_ptr<ui::WidgetAdapter> pluginDrawer;
  std::shared_ptr<DrawerPanel> pluginDrawerPanel;
  // Editor tabs opened by a plugin's file handler, by tab identifier.
  std::map<std::string, std::shared_ptr<plugin::Plugin>> fileHandlerTabs;
  // The open command-line prompt (command_line.cpp), and what to focus again when it
  // closes.
  std::shared_ptr<ui::CommandLineWidget> commandLine;
  std::weak_ptr<widgets::Widget> commandLinePrevFocus;
  // Opens the prompt as a modal overlay, closing an open one first; none while another
  // overlay is open. Submit and cancel close it before calling back, so they may open
  // a new one.
  std::shared_ptr<ui::CommandLineWidget> ShowCommandLine(const std::string& prefix,
                                                         std::function<void(const std::string&)> onChange,
                                                         std::function<void(const std::string&)> onSubmit,
                                                         std::function<void()> onCancel);
  void HideCommandLine();
  bool pendingCurrentChangesOpen = false;  // open the current changes at the next refresh
  // The settings as last applied; applying compares against them.
  config::Settings appliedSettings;
  std::vector<config::GrammarSetting> loadedGrammars;  // as last given to the highlighter
  // The welcome page stands in the editor area as its empty state; show it once the
  // area becomes empty (set while the workspace has no folder).
  bool welcomeIsEmptyState = false;
  bool welcomeWhenEmpty = false;
  // A drag of the bottom panel's divider, and whether it began with the panel hidden.
  bool panelResizing = false;
  bool panelResizeFromClosed = false;
  TaskOwner tasks;
  // Output lines written from other threads, a batch per step of the loop (set by Init).
  std::shared_ptr<ServerLogFlow> outputFlow;
  quickOpenState quickOpen;
  // Prepares quick open for each new palette (installs its file request); unset, file
  // mode lists nothing.
  std::function<void(const std::shared_ptr<ui::SelectDialogWidget>&)> prepareQuickOpen;
  // The editor's file links resolved to paths, and an optional replacement of the
  // resolution of one link (link text, base folder).
  std::shared_ptr<asynctask::Task<std::map<std::string, std::string>>> fileLinks;
  std::function<std::string(const std::string&, const std::string&)> resolveFileLink;
  // The editor group's file-link resolver: checks the candidates on one background
  // job at a time (the newest request waiting behind it) and hands done the map of
  // candidate → existing path ("" for none) on the UI loop (file_links.cpp).
  void resolveEditorFileLinks(const std::vector<std::string>& candidates, const std::string& folder,
                              std::function<void(std::optional<std::map<std::string, std::string>>)> done);
  // Opens a file link in the editor group at line and column (line ≤ 0: no move) and
  // focuses the group; a failed open is shown as a warning.
  void openFileLink(const std::string& path, int64_t line, int64_t col);
  // Gives the editor group its link folder, openers, hover tracking and resolver.
  void wireEditorLinks();

  // Starts the wake-up timer of a status message; the default is the process-wide timer
  // service. Tests substitute their own.
  std::function<void(std::chrono::nanoseconds, std::function<void()>)> statusTimer;

  // Stores the screen and sets up task delivery before anything else starts. Without a
  // screen every task stays synchronous.
  void Init(term::TcellScreen* screen);

  // Hands the delivery function for `screen` (none when nullptr) to every owned task.
  void initTaskDelivery(term::TcellScreen* screen);
  // Closes the task and takes it off the owner list; an unlisted task is only closed.
  void releaseTask(const AppTask& task);
  template <class T>
  void releaseTask(const std::shared_ptr<asynctask::Task<T>>& task) {
    if (task) releaseTask(AppTask::Of(task));
  }
  // Shutdown: every owned task is closed and tasks created later are closed at once.
  void CloseTasks();

  // Shows a message in the status bar for 5 s (level: 0 info, 1 warning, 2 error) and
  // copies it to the Output panel with the source "notice".
  void statusMessage(const std::string& text, int level);
  void StatusError(const std::string& text) { statusMessage(text, view::NotifyError); }
  // A search pattern that does not compile, as a warning; the warning goes as soon as a
  // later pattern compiles, so a half-typed expression leaves nothing stale behind.
  void reportInvalidPattern(const std::string& error);
  void patternCompiled();
  // Appends a timestamped line to the Output panel and writes it to the log. UI loop.
  void LogOutput(const std::string& level, const std::string& source, const std::string& text);
  // The same from any thread: lines reach the loop a batch per step, and past a rate
  // per source they are counted and dropped with a note; dropped without a screen.
  void LogOutputAsync(const std::string& level, const std::string& source, const std::string& text);
  // Activates the "output" panel, shows the panel area and focuses it.
  void ShowOutputPanel();
  // Copies the selected Output line and says so; nothing without a selection.
  void OutputCopyLine();
  // Shows the language servers' log; set by the language services when connected.
  std::function<void()> ShowLSPServerLog;

  // Sidebar layout. Show/Hide/SetSidebarWidth remember the result in "state.json".
  void ShowSidebar();
  void HideSidebar();
  void ToggleSidebar();
  void SetSidebarWidth(int width);
  // While the divider is dragged: 0 or less hides; nothing is remembered yet.
  void resizeSidebar(int width);
  // Saves the sidebar's visibility and width when they differ from State.
  void persistSidebarLayout();
  // Saves the sidebar's panel order, also when unchanged.
  void persistSidebarPanelOrder(const std::vector<std::string>& order);
  // "Move Panel Left/Right" for the sidebar's more menu, as far as the active panel can go.
  std::vector<widgets::MenuEntry> sidebarMoveMenuItems() const;
  void showSidebar();
  void hideSidebar();
  // With the search panel active and its query set, the active document shows that
  // query's matches; otherwise the editor refreshes its own.
  void applySearchHighlights();
  // Seams: the search panel's query (unset: no search panel) and telling source control
  // what the window shows.
  std::function<SearchPanelQuery()> searchPanelQuery;
  std::function<void()> syncRepositoryObservation;

  // Activates the side panel `id`, shows the sidebar when hidden and focuses `w`.
  void ShowPanel(const std::string& id, const std::shared_ptr<widgets::Widget>& w);
  // Shows the sidebar when hidden and focuses its active panel.
  void FocusSidebar();

  // Bottom panel layout.
  void SetPanelPosition(ui::SplitPosition position);
  // Saves the panel's height and right width when they differ from State.
  void persistPanelSize();
  // The panel divider drag: sizes the panel (0 or less hides it) until finishPanelResize,
  // which remembers the size and starts a terminal when a drag opened a panel holding none.
  void resizePanel(int size);
  void finishPanelResize();
  // Shows the panel with the terminal list, starting a terminal when there is none.
  void showTerminalPanel();
  // Shows the panel without moving the focus, or hides it and focuses the editor group.
  // Never remembered.
  void ToggleBottomPanel();

  // Integrated terminals (terminals.cpp). Terminals is index-aligned with the panel's
  // tabs; editor terminals are kept in opening order.
  std::shared_ptr<ui::TerminalPanelWidget> TerminalPanel;
  std::vector<TerminalTab> Terminals;
  std::vector<TerminalTab> EditorTerminals;
  std::map<appLaunchKey, std::string> appTerminals;  // filled by the application launcher
  // Puts the terminal panel into the window; without it no panel terminal starts.
  void connectTerminals();
  base::Result<std::string> SpawnTerminalSpec(const TerminalSpec& spec);
  void SpawnTerminal();
  void SpawnEditorTerminal();
  base::Error SendToTerminal(const std::string& id, std::string_view text);
  // The raw output tail; with max > 0 only its last max bytes.
  base::Result<std::string> TerminalTail(const std::string& id, int64_t max);
  base::Result<std::string> TerminalScreen(const std::string& id);
  base::Error FocusTerminal(const std::string& id);
  std::vector<TerminalInfo> ListTerminals();
  void CloseTerminal(const std::string& id);
  void CloseActiveTerminal();
  void CloseAllTerminals();
  void NextTerminal();
  void PrevTerminal();
  void SendNextTerminalKey();
  void ToggleTerminalShortcutForwarding();
  std::vector<TerminalTab> allTerminals() const;
  void resizeEditorTerminals();
  // Editor terminals, then (while the panel shows) the panel's, to their places.
  void fitTerminals();
  void forgetAppTerminal(const std::string& id);
  TerminalTab* terminalByID(const std::string& id);
  bool releaseEditorTerminal(const std::string& id);
  bool closeEditorTerminal(const std::string& id);
  void hideBottomPanelIfTerminalActive();
  void switchTerminal(int delta);
  // The views' paste and Super flags and the editor tabs' padding from the settings.
  void applyTerminalViewSettings(const config::TerminalSettings& s, bool superShortcuts);
  void ensureUsablePanelSize();
  // Shutdown: ends every terminal still open, editor terminals too.
  void closeEveryTerminal();
  // Posts a record to the loop from any thread; dropped without a screen.
  void postFromWorker(std::any record);

  // Puts the menu bar into the root box or takes it out; a focused menu bar hands the
  // focus to the editor group.
  void applyMenuBarVisibility(bool visible);
  // How to get a hidden menu bar back: its toggle command's key, else the palette.
  std::string menuBarRestoreHint() const;
  // Flips the menu-bar setting (absent means shown), says how to get it back when
  // hiding, then saves and applies the settings.
  void ToggleMenuBar();

  // Settings (settings.cpp): applies a copy of the live record, then writes it; true
  // when written.
  bool SaveAndApplySettings();
  // Writes the live record; a failure is shown as a warning. True when written.
  bool persistSettings();
  // The --config file, else the first "settings.json" on the configuration path, else
  // the one in the user configuration folder (its folder is created).
  base::Result<std::string> settingsFilePath() const;
  // Reads the --config file, else the first "settings.json" on the configuration path
  // (the defaults when there is none); laid over the defaults and normalised.
  config::SettingsRead readSettings() const;
  // Writes `s` (not necessarily the live record) to the settings file, unless a plugin
  // acting in the user's place may not change what differs from the file.
  base::Error saveSettings(const config::Settings& s);
  base::Error settingsRefusal(const config::Settings& s) const;
  // Opens the settings file in an editor tab, creating it as "{}\n" when missing.
  void OpenSettingsFile();
  // Reads the settings file again and applies it without writing; a broken file
  // changes nothing and says so.
  void ReloadSettings();
  // Makes `s` the applied and the live record and brings the whole window in line
  // with it, comparing with the record applied before (settings_apply.cpp).
  void ApplySettings(config::Settings s);
  // The icon mode and overrides: glyph lookups, chevrons, panels (settings_look.cpp).
  // Rejected overrides are written to the Output panel, one line each.
  void applyIcons(const config::AppearanceSettings& appearance);
  // The sidebar strip's tab style and the built-in panels' tab icons.
  void applySidebarTabStyle(const std::string& style);
  // Overwrites Borders by editor.borderStyle (themeSet: the current theme's set, none
  // when the caller has none at hand) and copies it into every framed widget.
  void applyBorderStyle(std::optional<term::BorderSet> themeSet);
  // The theme named in `s` (loaded again each time) into the styles, the terminal
  // palette and the frames, then the border style on top.
  void applyTheme(const config::Settings& s);
  // What applying reaches above the shell.
  SettingsHooks settingsHooks;
  // The labels of the style names the pickers offer, by name (initStyleText).
  std::map<std::string, std::string> styleText;

  // "sidebar", "bottom" or "editor": the region holding the keyboard focus.
  std::string focusedRegion() const;
  // Shows the panel area when hidden and focuses its active panel's widget.
  void FocusPanel();
  // Gives the focus to the editor group.
  void focusEditor();
  // The same for a document just opened from a panel: the press that opened it does not
  // hand the focus back to the panel under the pointer.
  void focusOpenedDocument();

  // The explorer, built with the window; the row its open context menu is for (the
  // explorer commands act on it), cleared when the menu closes.
  std::shared_ptr<ui::NavigationPanel> Explorer;
  // Follows the open files and the expanded folders on disk; null when it could not start.
  std::shared_ptr<watcher::Watcher> Watcher;
  std::vector<std::string> watchedFiles;  // the open files last handed to Watcher
  uint64_t watchedDirsStamp = 0;           // the explorer rows the folders were taken from
  largeFileState largeFiles;
  bool explorerReloadQueued = false;  // one explorer reload answers a burst of folder notices
  std::shared_ptr<widgets::TreeNode> ExplorerContextNode;
  // The path of ExplorerContextNode, which is forgotten; "" when none.
  std::string takeExplorerContextPath();
  // Source control hands the explorer its colours by path; unset without an explorer.
  std::function<void(std::map<std::string, term::Style>)> applyExplorerGitStatus;  // kept by the explorer

  // Source control (app/sourcecontrol), attached after the window is built; null in
  // windows without it.
  std::shared_ptr<RepositoryState> Repository;
  std::shared_ptr<ChangesPanel> Changes;
  std::shared_ptr<SourceControl> sourceControl;
  // Mark a path's repository, or every repository, out of date (UI loop). Unset: no
  // source control.
  std::function<void(const std::string& path, RepositoryResource resources)> invalidateRepositoryPath;
  std::function<void(RepositoryResource resources)> invalidateAllRepositories;
  // The same from any thread, through the loop; "" means every repository.
  std::function<void(const std::string& path, RepositoryResource resources)> postRepositoryInvalidation;

  // After the workspace folders changed: recent folders, explorer roots, the welcome
  // page or the sidebar, the search folders and source control.
  void refreshWorkspaceWidgets();
  WorkspaceHooks workspaceHooks;
  // Rebuilds the problems list from the diagnostics of every source.
  void refreshProblems();
  // Replaces the rows of the problems list.
  std::function<void(std::vector<ProblemItem>)> setProblems;
  // The bottom panel's Diagnostics and References lists; null until built.
  std::shared_ptr<ui::ProblemsWidget> Problems;
  std::shared_ptr<ui::ReferencesWidget> References;
  // Pointer movement over the editor at screen cell (x, y): asks for a hover there,
  // with the message of the diagnostic under the pointer.
  void checkMouseHover(int64_t x, int64_t y);
  // Set by the language services when connected.
  std::function<void()> DismissHover;
  std::function<void(const HoverRequest&)> scheduleHover;
  // What the language-service commands reach; none until the language services are
  // connected, and then the commands find no server.
  std::shared_ptr<LanguageActions> Language;

  // Dialogs and drawers. Every modal question goes through these; each dismiss closes
  // the topmost overlay and puts the focus back where it was, when that still makes
  // sense (canRestoreFocus), else on the editor group.
  void ShowDialog(const widgets::WidgetPtr& w);
  // A non-modal overlay; the focus stays where it is.
  void ShowFindBar(const widgets::WidgetPtr& w);
  // Makes a find bar; unset until the tool panels' find bar joins the window, and then
  // no find bar opens.
  std::function<std::shared_ptr<FindBar>()> newFindBarWidget;
  // A find bar over a diff view's rows (diff_find.cpp); the view's recompute hook keeps
  // its marks current until the bar is dismissed.
  void showDiffFindBar(const std::shared_ptr<ui::DiffEditorWidget>& dv);
  // The active editor's or diff view's selection when it is one line, else "".
  std::string selectedSearchText();
  // Puts that text into a query field when it differs (which searches).
  void prefillSearchInput(widgets::InputWidget& in);
  std::shared_ptr<ui::WidgetAdapter> ShowDrawer(const std::shared_ptr<widgets::DrawerWidget>& drawer);
  void ClosePluginDrawer();
  void DismissDialog();
  void restoreFocus(const widgets::WidgetPtr& w);
  bool canRestoreFocus(const widgets::WidgetPtr& w) const;
  // A one-line input; the callback gets the text as typed, after the dialog is gone.
  // An empty text keeps the dialog open.
  void ShowInputDialog(const std::string& title, const std::string& placeholder, const std::string& initial,
                       std::function<void(const std::string&)> onSubmit);
  void ShowInputDialogEx(const std::string& title, const std::string& placeholder, const std::string& initial,
                         const std::string& confirmLabel, std::function<void(const std::string&)> onSubmit);
  void ShowInfoDialogEx(const std::string& title, const std::vector<widgets::KeyValueEntry>& entries,
                        bool invertStyles);
  // A 60-column modal dialog around content with one Close button; Close and Escape dismiss it.
  void ShowClosableDialog(const std::string& title, const widgets::WidgetPtr& content);
  // Button handlers are installed as given: closing the dialog is theirs to do. The
  // button at index focus (the first by default) has the focus, so Enter presses it.
  std::shared_ptr<widgets::DialogWidget> ShowConfirmDialogEx(const std::string& title, const std::string& message,
                                                             const std::vector<std::string>& labels,
                                                             const std::vector<std::function<void()>>& handlers,
                                                             size_t focus = 0);
  // A question only the user may answer (it loses work, replaces a file or grants
  // something): every button does nothing while a plugin acts in the user's place.
  std::shared_ptr<widgets::DialogWidget> ShowUserQuestion(const std::string& title,
                                                          const std::string& message,
                                                          const std::vector<std::string>& labels,
                                                          const std::vector<std::function<void()>>& handlers,
                                                          size_t focus = 0);
  // A modal folder chooser (pickers.cpp) opening on start, else the first workspace
  // folder, else the working folder; onChoose gets the field's text as typed, trimmed.
  void ShowFolderPicker(const std::string& title, const std::string& confirmLabel, const std::string& start,
                        std::function<void(const std::string&)> onChoose);
  // onChange (may be empty) follows the cursor; onSelect runs after the dialog is gone.
  void ShowSelectDialog(const std::string& title, const std::vector<widgets::SelectItem>& items,
                        std::function<void(const std::string&)> onSelect,
                        std::function<void(const std::string&)> onChange);

  // The screen as last drawn, as text: one line per row, trailing spaces removed.
  // Without terminals, the cells the last frame showed of terminal views are blank.
  std::string Screenshot(bool terminals = true);
  // Empties what the terminal views drew; each frame's drawing sets it again.
  void forgetShownTerminals();
  // Write the screen text, or the JSON state dump (debug_dump.h), to path (created or
  // truncated, mode 0644; the folder must exist).
  base::Error DumpScreenshot(const std::string& path);
  base::Error DumpDebugState(const std::string& path);

  // ---- Built from the configuration (build.cpp), completed by Init (init.cpp), run by
  // the event loop (loop.cpp). ----
  workspace::Workspace Workspace;
  // Adds each folder that exists (resolved as typed paths are) and refreshes the views
  // when the count changed; the failures come back joined, one per line. The workspace
  // file stays as it was.
  base::Error addWorkspaceFolders(const std::vector<std::string>& paths);
  ui::TerminalColorPalette Palette;  // the integrated terminal's colours
  // Cursor positions the loop applies again after its first frame.
  std::vector<FileTarget> PendingFileTargets;
  // Files handed over while running (file_opens.cpp): queued, then opened a slice per
  // step of the loop; done gets the request's error once its last file was tried, after
  // the cursors were placed and, with focusOnOpen, the editor focused.
  FileOpenQueue fileOpens;
  void queueFileOpens(std::vector<FileTarget> files, std::function<void(base::Error)> done);
  void stepFileOpens();
  render::Renderer* Renderer = nullptr;  // not owned
  lsp::Manager* LspManager = nullptr;    // not owned; none until language services join
  image::Layer* ImageLayer = nullptr;    // not owned; none without picture support
  struct LanguageState {
    std::string locale, requested;
    // The pack-update check (language_updates.h), made on first use and kept for the run.
    std::shared_ptr<asynctask::Task<std::vector<LanguageUpdateResult>>> updates;
    // What the check asks each plugin's repository with; unset means
    // plugin::FetchLanguageUpdate. Called on the check's worker.
    std::function<base::Result<plugin::LanguageUpdate>(
        const base::Context&, const std::function<base::Result<net::Response>(const net::Request&)>& client,
        std::string_view running, const plugin::LanguageUpdateRequest&)>
        fetch;
  } language;
  // The loop runs while it is true; every quit path clears it.
  std::shared_ptr<std::atomic<bool>> Running = std::make_shared<std::atomic<bool>>(true);
  // Problems met while building, shown once Init has wired the status bar: text, level.
  std::vector<std::pair<std::string, int>> pendingStartupMessages;
  // Steps of subsystems not connected to the shell; unset ones are skipped.
  Hooks hooks;
  // Handlers of the records background work posts, by record type.
  PayloadTable Payloads;
  // Pastes text into the focused terminal, input or editor (pasteText); tests replace it.
  std::function<void(const std::string& text)> PasteText = [this](const std::string& text) { pasteText(text); };

  // Completes the built application once the screen exists: task delivery, highlighter
  // wake-up, editor-group callbacks, the loop's own record handlers.
  void Init(term::TcellScreen* screen, render::Renderer* renderer, lsp::Manager* lspManager,
            image::Layer* imageLayer);
  // Moves the active document's cursor to its target's position and scrolls there.
  void ApplyFileTargets(const std::vector<FileTarget>& targets);
  // Done once the event loop has finished; safe from any thread.
  base::Context eventLoopDoneSignal();
  void closeEventLoopDone();
  std::once_flag eventLoopDoneOnce;
  std::once_flag eventLoopCloseOnce;
  std::optional<base::Context> eventLoopDone;
  base::CancelHandle eventLoopCancel;

  // Commands, keys, saving and quitting (src/app/commands).
  //
  // A quit waiting for unsaved documents, and what runs when it may go on.
  bool quitPending = false;
  std::function<void()> quitAction;

  // The display text of the first key bound to the command, or "".
  std::string KeyFor(const std::string& command) const;
  // Empties the root's key tables and every shortcut text, then binds Keybindings again.
  void RebindKeys();
  // Run after a rebind so the settings view's labels show the new keys.
  std::function<void()> refreshSettingsShortcutLabels;
  // The settings form while its tab exists; null otherwise.
  std::shared_ptr<app::settingsView> settingsView;

  // Hooks of later subsystems (command_hooks.h) and a few single seams; unset ones do
  // nothing.
  SaveHooks saveHooks;
  PopupHooks popups;
  std::function<bool()> updateInstalling;   // a release is being installed

  // Focus and tab cycling by region.
  void FocusEditor();
  void contextNextTab();
  void contextPrevTab();
  // "editor" gives the focus to the editor group, "sidebar" to the side panel,
  // "bottom" to the panel area; other names do nothing.
  void focusRegion(const std::string& name);
  // Cycle the visible regions (editor, sidebar, bottom); nothing under a modal overlay.
  void focusNextGroup();
  void focusPrevGroup();
  // By editor.scrollLines lines, or half a page when that is 0 or less.
  void scrollEditor(int direction);
  // The search panel, its query taken from the selection.
  void OpenGlobalSearch();
  // Flips the search panel's replace mode while it shows, else turns it on; then opens it.
  void ToggleSearchReplace();
  // Lets the user pick a bottom panel to show and focus.
  void showPanelChooser();
  // Panels that join later (view_hooks.h).
  ViewHooks viewHooks;

  // The welcome page (welcome.cpp): its tab, rows and texts, the empty state, and the
  // favourite and recent folders.
  std::shared_ptr<app::welcomeView> welcomeView;  // the open page's view; null before the first show
  welcomeText welcomeTexts;                       // filled on first use
  // Opens or activates the page; over a single blank untitled tab it replaces it.
  void ShowWelcome();
  void refreshWelcome();
  std::vector<welcomeItem> welcomeItems();
  // One active untitled in-memory tab without content, unchanged and empty.
  bool editorIsBlank() const;
  // The page stands in for an empty editor area, with the sidebar hidden.
  void ShowEmptyState();
  // After each event: a second tab ends the empty state.
  void SyncEmptyState();
  void closeWelcome();
  // The stored favourites that are existing folders, in order.
  std::vector<favoriteDir> favoriteDirs() const;
  // The first stored favourite standing for the folder, or -1.
  int favoriteIndex(const std::string& path) const;
  void AddFavorite();
  void RemoveFavorite();
  void addFavorite(const std::string& path);
  void removeFavorite(int index);
  // Rewrites only welcome.favorites in the settings file; the live record changes too.
  void saveFavorites(const std::vector<std::string>& list, const std::string& success);
  // The workspace folders first, then the stored ones, ten at most; written only on change.
  void RememberRecentFolders();
  void clearRecentFolders();

  // The version, the two addresses and the credits, in a modal dialog.
  void ShowAbout();
  // A 60-column help dialog: the entries, then the first note (if any) under an empty row.
  void ShowPanelHelp(const std::string& title, const std::vector<widgets::KeyValueEntry>& entries,
                     const std::vector<std::string>& notes = {});

  // Diff hunks and view modes of the active tab (diff_commands.cpp). A hunk step is
  // true when a diff view is active, whatever happened.
  bool diffHunkStep(int step);
  void DiffNextHunk();
  void DiffPrevHunk();
  void DiffToggleWrap();
  void DiffToggleUnified();
  void DiffUseSplitMode();
  void DiffUseUnifiedMode();
  void DiffUseChangesOnlyContext();
  void DiffUseFullFileContext();
  // The active view's display modes as check rows (src/app/wiring/diff_menu.cpp); the
  // two "with" forms return a new list and never touch the one given.
  std::vector<ui::ContextMenuItem> BuildActiveDiffViewMenu();
  std::vector<ui::ContextMenuItem> withActiveDiffViewMenu(const std::vector<ui::ContextMenuItem>& rows);
  std::vector<ui::ContextMenuItem> withActiveDiffViewSubmenu(const std::vector<ui::ContextMenuItem>& rows);

  // The menus behind the sidebar strip's and the editor tab strip's "more" buttons
  // (src/app/wiring/more_menus.cpp). The sidebar's shows nothing when it has no rows.
  void ShowSidebarMoreMenu(int64_t x, int64_t y);
  std::vector<ui::ContextMenuItem> tabMoreMenu();

  // Clipboard actions: the focused terminal, text input or the editor group.
  std::shared_ptr<ui::TerminalClipboardTarget> focusedTerminalWidget();
  std::shared_ptr<widgets::InputWidget> focusedWidgetInput();
  void Copy();
  void Cut();
  void Paste();
  // Given text (a bracketed or scripted paste); PasteText runs it unless replaced.
  void pasteText(const std::string& text);

  // Closing and quitting, asking first when unsaved work would be lost.
  void CloseTab();
  void CloseOtherTabs();
  void CloseAllTabs();
  void Quit();
  void quitWithAction(std::function<void()> action);
  void forceQuit();
  void saveAllAndQuit(std::function<void()> action, std::weak_ptr<widgets::Widget> base);

  // Saving. A continuation runs once after the active document was written, never
  // after a cancel or a failure.
  void SaveFile();
  void SaveFileAs();
  void saveFile(std::function<void()> then);
  void saveFileCheckingDisk(std::function<void()> then);
  void doSaveFile(std::function<void()> then);
  void afterFileSave(const std::string& path, const std::string& language);
  void showSaveFileAs(std::function<void()> then);
  void saveFileAs(const std::string& path, std::function<void()> then);
  std::string saveAsPath(const std::string& typed) const;
  // True when it asked (retry runs after Create).
  bool confirmCreateSaveDirectory(const std::string& path, std::function<void()> retry);
  void NewFile();
  void NewFileFromText(std::string_view text);

  // The explorer's file operations (app/commands/file_operations.cpp), on a target path
  // the caller picked; an empty one does nothing or warns. `done` runs after a change on
  // disk (the explorer reloads), never after a failure.
  using TrashFunc = std::function<base::Error(const base::Context&, const std::string&)>;
  void FileOpNewFile(const std::string& target, std::function<void()> done);
  void FileOpNewFolder(const std::string& target, std::function<void()> done);
  void FileOpRename(const std::string& target, std::function<void()> done);
  void confirmFileDelete(const std::string& target, std::function<void()> done, TrashFunc trash);
  void startFileDelete(const std::string& target, bool toTrash, std::function<void()> done, TrashFunc trash);
  void completeFileDelete(const std::string& target, bool toTrash, const std::function<void()>& done,
                          const base::Error& err);
  void FileOpCopyAbsolutePath(const std::string& target);
  void FileOpCopyRelativePath(const std::string& target);
  void FileOpReveal(const std::string& target);
  void FileOpRemoveRoot(const std::string& target);
  // Reloads the active document from disk, asking first when it has unsaved changes.
  void ReloadActiveFile();

 private:
  void registerTask(AppTask task);
  template <class T>
  friend std::shared_ptr<asynctask::Task<T>> NewTask(App& app, asynctask::TaskOptions options);
};

// Connects the welcome page to the workspace refresh and the loop's empty-state step.
void wireWelcome(App& app);

// Registers "output.clear", "output.show", "lsp.showServerLog" and "output.copyLine".
void registerOutputCommands(App& app);

// The only way the application creates a background task: wired to the application's
// delivery and closed with it. Absent clock and runner mean the real clock and one new
// worker per job.
template <class T>
std::shared_ptr<asynctask::Task<T>> NewTask(App& app, asynctask::TaskOptions options) {
  if (!options.Clock) options.Clock = app.tasks.clock;
  if (!options.Run) options.Run = app.tasks.run;
  auto t = std::make_shared<asynctask::Task<T>>(app.tasks.post, std::move(options));
  if (app.tasks.closed) {
    t->Close();
    return t;
  }
  app.registerTask(AppTask::Of(t));
  return t;
}

}  // namespace zuv::app
