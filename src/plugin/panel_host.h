// The runtime's view of the panel layer, which sits above the widget toolkit: the
// runtime links none of it and reaches it only through this interface, which the
// application (or a test) installs on each plugin.
#pragma once

#include <memory>

struct lua_State;

namespace zuv::plugin {

class Plugin;
class LuaRef;
class PluginPanelWidget;

class PanelFactory {
 public:
  virtual ~PanelFactory() = default;
  // Registers the "panel" userdata type on a new plugin state, inside a protected call.
  virtual void RegisterPanelType(lua_State* L) = 0;
  // Adds the panel functions of the root module (open_dialog, close_dialog) to the table
  // on top of L.
  virtual void AddRootFunctions(lua_State* L, Plugin& p) = 0;
  // A panel widget bound to p's render and event functions, with fresh widget state.
  virtual std::shared_ptr<PluginPanelWidget> NewPanelWidget(const std::shared_ptr<Plugin>& p,
                                                            std::shared_ptr<LuaRef> render,
                                                            std::shared_ptr<LuaRef> event) = 0;
};

}  // namespace zuv::plugin
