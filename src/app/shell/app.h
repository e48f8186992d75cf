// The application object: the state of one running window and the operations on it.
// Later pieces add their fields here as their types come into being.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/tasks.h"
#include "asynctask/task.h"
#include "config/state.h"
#include "view/status.h"

namespace zuv::term {
class TcellScreen;
}
namespace zuv::ui {
class BottomPanelWidget;
class ContentSplitWidget;
class EditorGroupWidget;
class OutputWidget;
class Root;
class SidebarWidget;
class SplitPanelWidget;
class MenuBarWidget;
class StatusBarWidget;
enum class SplitPosition : uint8_t;
}  // namespace zuv::ui
namespace zuv::widgets {
class VStackWidget;
class Widget;
struct MenuEntry;
}
namespace zuv::command {
class Registry;
}

namespace zuv::app {

class App {
 public:
  // Everything below is touched on the UI loop only, unless a comment says otherwise.

  // The window's widgets, built with the window; null until then.
  std::shared_ptr<ui::Root> Root;
  std::shared_ptr<ui::EditorGroupWidget> EditorGroup;
  std::shared_ptr<ui::SidebarWidget> Sidebar;
  std::shared_ptr<ui::SplitPanelWidget> SplitPanel;
  std::shared_ptr<ui::ContentSplitWidget> ContentSplit;
  std::shared_ptr<ui::BottomPanelWidget> BottomPanel;
  std::shared_ptr<ui::MenuBarWidget> MenuBar;
  // The root's main widget: menu bar (while shown), split panel, status bar.
  std::shared_ptr<widgets::VStackWidget> RootBox;
  std::shared_ptr<ui::StatusBarWidget> StatusBar;
  view::StatusBar Status;
  // The screen; nullptr when the application runs without a terminal. Not owned.
  // Background workers only post events, and only through the queue handle.
  term::TcellScreen* Screen = nullptr;
  command::Registry* Reg = nullptr;  // set before the commands are registered; not owned
  // The Output panel; nullptr until the bottom panel is built.
  std::shared_ptr<ui::OutputWidget> Output;
  TaskOwner tasks;
  // What was last saved to "state.json" by this window's layout writers.
  config::State State;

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
  // Appends a timestamped line to the Output panel and writes it to the log. UI loop.
  void LogOutput(const std::string& level, const std::string& source, const std::string& text);
  // The same from any thread: posts an OutputLineResult to the UI loop; dropped
  // without a screen.
  void LogOutputAsync(const std::string& level, const std::string& source, const std::string& text);
  // Handles the payload of an interrupt event that carries an Output line; false for
  // any other payload.
  bool HandleOutputLine(const std::any& payload);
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
  bool panelResizing = false;
  bool panelResizeFromClosed = false;
  // Shows the panel with the terminal list, starting a terminal when there is none.
  void showTerminalPanel();
  // Seams the terminals fill in once they are connected; unset means no terminals.
  std::function<bool()> hasTerminals;
  std::function<void()> spawnEmptyTerminal;
  std::function<void()> resizeTerminals;
  // Shows the panel without moving the focus, or hides it and focuses the editor group.
  // Never remembered.
  void ToggleBottomPanel();

  // Puts the menu bar into the root box or takes it out; a focused menu bar hands the
  // focus to the editor group.
  void applyMenuBarVisibility(bool visible);
  // How to get a hidden menu bar back: its toggle command's key, else the palette.
  std::string menuBarRestoreHint() const;

  // "sidebar", "bottom" or "editor": the region holding the keyboard focus.
  std::string focusedRegion() const;
  // Shows the panel area when hidden and focuses its active panel's widget.
  void FocusPanel();
  // Gives the focus to the editor group.
  void focusEditor();

 private:
  void registerTask(AppTask task);
  template <class T>
  friend std::shared_ptr<asynctask::Task<T>> NewTask(App& app, asynctask::TaskOptions options);
};

// Registers "output.clear", "output.show", "lsp.showServerLog" and "output.copyLine".
void registerOutputCommands(App& app);

// The only way the application creates a background task: wired to the application's
// delivery and closed with it. Absent clock and runner mean the real clock and one new
// worker per job.
template <class T>
std::shared_ptr<asynctask::Task<T>> NewTask(App& app, asynctask::TaskOptions options) {
  auto t = std::make_shared<asynctask::Task<T>>(app.tasks.post, std::move(options));
  if (app.tasks.closed) {
    t->Close();
    return t;
  }
  app.registerTask(AppTask::Of(t));
  return t;
}

}  // namespace zuv::app
