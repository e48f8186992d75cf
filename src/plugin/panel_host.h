// The runtime's view of the panel layer, which sits above the widget toolkit: the
// runtime links none of it and reaches it only through this interface, which the
// application (or a test) installs on each plugin.
#pragma once

struct lua_State;

namespace zuv::plugin {

class PanelFactory {
 public:
  virtual ~PanelFactory() = default;
  // Registers the "panel" userdata type on a new plugin state, inside a protected call.
  virtual void RegisterPanelType(lua_State* L) = 0;
};

}  // namespace zuv::plugin
