// The runtime's view of the panel layer, which sits above the widget toolkit: the
// runtime links none of it and reaches it only through this interface, which the
// application (or a test) installs on each plugin.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct lua_State;

namespace zuv::tui {
struct KeyEvent;
}

namespace zuv::plugin {

class Plugin;
class LuaRef;
class PluginPanelWidget;

// A Lua C function (lua_CFunction), without the Lua headers.
using LuaCFunction = int (*)(lua_State* L);

class PanelFactory {
 public:
  virtual ~PanelFactory() = default;
  // Registers the "panel" userdata type on a new plugin state, inside a protected call.
  virtual void RegisterPanelType(lua_State* L) = 0;
  // The root module's panel function of that name (open_dialog, close_dialog), to be
  // bound to the plugin; null for other names.
  virtual LuaCFunction RootFunction(std::string_view name) = 0;
  // A panel widget bound to p's render and event functions, with fresh widget state.
  virtual std::shared_ptr<PluginPanelWidget> NewPanelWidget(const std::shared_ptr<Plugin>& p,
                                                            std::shared_ptr<LuaRef> render,
                                                            std::shared_ptr<LuaRef> event) = 0;
  // The key of the tab that shows the panel.
  virtual void SetTabKey(const std::shared_ptr<PluginPanelWidget>& panel, std::string key) = 0;
  // Runs fn once when the panel is closed.
  virtual void SetOnClose(const std::shared_ptr<PluginPanelWidget>& panel, std::function<void()> fn) = 0;
  // Pushes the key table plugins see for ev.
  virtual void PushKeyEvent(lua_State* L, const tui::KeyEvent& ev) = 0;
};

}  // namespace zuv::plugin
