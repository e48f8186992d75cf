// The widget that shows a plugin's panel anywhere in the interface: each draw runs the
// plugin's render function and draws what it declared; events go to the declared
// widgets first and then to the plugin's event function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "plugin/panel_host.h"
#include "plugin/panels/panel_selection.h"
#include "plugin/panels/widget_state.h"
#include "ui/panels/content.h"
#include "ui/workbench/capabilities.h"
#include "widgets/base_widget.h"
#include "widgets/dialog.h"

struct lua_State;

namespace zuv::plugin {

class Plugin;
class LuaRef;

class PluginPanelWidget : public widgets::BaseWidget,
                          public widgets::FocusableWidget,
                          public widgets::PointerCaptureCanceler,
                          public widgets::CursorPositioner,
                          public ui::InputHolder,
                          public ui::PluginTabKeyProvider,
                          public ui::ContentCloser,
                          public ui::TextSelectionContent,
                          public std::enable_shared_from_this<PluginPanelWidget> {
 public:
  PluginPanelWidget(std::shared_ptr<Plugin> p, std::shared_ptr<LuaRef> render, std::shared_ptr<LuaRef> event,
                    PanelHost host);

  std::function<void()> OnClose;
  // The key of the editor or file-handler tab holding the panel; empty elsewhere.
  std::string fileKey;
  // Set by a dialog wrapper on every draw; 0 elsewhere.
  int64_t height = 0;

  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  int64_t Height() override { return height; }
  int64_t Width() override { return 0; }
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override;
  std::shared_ptr<widgets::InputWidget> FocusedInput() override;
  widgets::CursorPos CursorPosition() override;
  // Focuses the input declared with autofocus now, or in the first frame declaring it.
  void FocusAutofocusInput();
  bool CancelPointerCapture() override;
  std::string PluginTabKey() override { return fileKey; }
  // Releases the panel's pictures, then runs OnClose once.
  void Close() override;

  // Copies a selected table cell, else the panel's text selection; false when the
  // focused input has a selection of its own or nothing is selected.
  bool CopyTextSelection() override;
  // The focused input's text, else every cell of the last frame.
  void SelectAllText() override;
  // The text of the first declared table with a selected cell.
  std::pair<std::string, bool> tableCellText();
  // Clears every table's cell selection; true when one was active.
  bool clearTableCells();

  const WidgetState& State() const { return state; }
  panelSelection& Selection() { return sel; }
  // The plugin the panel draws for.
  const std::shared_ptr<Plugin>& Owner() const { return plugin; }

 private:
  widgets::EventResult dispatch(const tui::Event& ev);
  bool focusInput();

  std::shared_ptr<Plugin> plugin;
  std::shared_ptr<LuaRef> renderFunc;
  std::shared_ptr<LuaRef> eventFunc;
  PanelEnv env;
  WidgetState state;
  panelSelection sel;
  // Where the last frame was drawn: the selection's cells are relative to it.
  widgets::Rect drawnAt{};
  bool focused = false;
  bool autofocus = false;
};

std::shared_ptr<PluginPanelWidget> NewPluginPanelWidget(std::shared_ptr<Plugin> p,
                                                        std::shared_ptr<LuaRef> render,
                                                        std::shared_ptr<LuaRef> event, PanelHost host);

// A panel inside a modal dialog frame.
class PluginDialogWidget : public widgets::DialogWidget {
 public:
  PluginDialogWidget(int64_t width, std::shared_ptr<PluginPanelWidget> panel, int64_t height);
  std::shared_ptr<PluginPanelWidget> Panel;
  int64_t height;  // what the plugin asked for
  // The panel gets the asked height, at most the surface's height less 6, at least 1.
  void Render(widgets::Surface& s) override;
};

// open_dialog and close_dialog of the root module (bound to a plugin); they use the
// host of the plugin's panel layer when they run. Null for other names.
LuaCFunction dialogFunction(std::string_view name);

// The panel layer as the runtime sees it, with what the host gives panels.
class PanelLayer : public PanelFactory {
 public:
  explicit PanelLayer(PanelHost host = {}) : Host(std::move(host)) {}
  PanelHost Host;
  void RegisterPanelType(lua_State* L) override;
  LuaCFunction RootFunction(std::string_view name) override { return dialogFunction(name); }
  std::shared_ptr<PluginPanelWidget> NewPanelWidget(const std::shared_ptr<Plugin>& p, std::shared_ptr<LuaRef> render,
                                                    std::shared_ptr<LuaRef> event) override {
    return NewPluginPanelWidget(p, std::move(render), std::move(event), Host);
  }
  void SetTabKey(const std::shared_ptr<PluginPanelWidget>& panel, std::string key) override {
    if (panel) panel->fileKey = std::move(key);
  }
  void SetOnClose(const std::shared_ptr<PluginPanelWidget>& panel, std::function<void()> fn) override {
    if (panel) panel->OnClose = std::move(fn);
  }
  void PushKeyEvent(lua_State* L, const tui::KeyEvent& ev) override;
};

// The factory the application installs on plugins (Plugin::Panels).
std::shared_ptr<PanelLayer> NewPanelFactory(PanelHost host = {});
// The host of p's panel layer; an empty one when p has none.
const PanelHost& panelHost(const Plugin& p);

}  // namespace zuv::plugin
