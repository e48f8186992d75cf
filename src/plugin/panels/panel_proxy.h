// The panel object a plugin's render function receives: raw drawing onto the panel's
// surface and the widget declarations of one frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/error.h"
#include "plugin/panels/widget_desc.h"
#include "term/style.h"
#include "widgets/surface.h"

struct lua_State;

namespace zuv::plugin {

class Plugin;
class LuaRef;

// One render call: a plugin may declare at most this many widgets in it.
inline constexpr int64_t kMaxFrameWidgets = 10'000;
// Containers nest at most this deep. Each level is a few nested C calls; near the
// interpreter's C-stack limit a finalizer due then fails to run, and the panel object
// it should have emptied would never be freed.
inline constexpr int kMaxContainerDepth = 32;

// What the proxies of one frame (the panel's and its containers') share. The surface
// is dropped when the frame ends, so a panel object a plugin kept draws nothing later.
struct PanelFrame {
  widgets::Surface* surface = nullptr;
  int64_t declared = 0;
  bool overflow = false;
};

struct PanelProxy {
  std::shared_ptr<PanelFrame> frame;
  std::weak_ptr<Plugin> plugin;
  std::vector<WidgetDesc> descs;
  bool usedWidgets = false;
  std::map<WidgetKind, int> descCounts;
  int depth = 0;  // containers around this proxy's declarations

  // The frame's surface, or null once it ended.
  widgets::Surface* surface() const { return frame ? frame->surface : nullptr; }
  // Stamps the kind and its key ("label:0", "label:1", …) and appends d; false (and
  // nothing appended) once the frame holds kMaxFrameWidgets declarations.
  bool appendDesc(WidgetKind kind, WidgetDesc d);
  // A proxy for a container's children: same frame and plugin, its own list and counts.
  std::shared_ptr<PanelProxy> child() const;

  // Callbacks bound to the plugin that call fn through CallLuaFunc; they do nothing
  // once the plugin or its state is gone.
  std::function<void()> wrapSimpleCallback(std::shared_ptr<LuaRef> fn) const;
  std::function<void(bool)> wrapBoolCallback(std::shared_ptr<LuaRef> fn) const;
  std::function<void(const std::string&)> wrapStringCallback(std::shared_ptr<LuaRef> fn) const;
  std::function<void(const widgets::TreeNode&)> wrapNodeCallback(std::shared_ptr<LuaRef> fn) const;
  std::function<void(const std::string&, const widgets::TreeNode&)> wrapCommandCallback(
      std::shared_ptr<LuaRef> fn) const;
  // Host rows are 0-based; Lua gets them 1-based.
  std::function<void(int64_t)> wrapRowCallback(std::shared_ptr<LuaRef> fn) const;
  std::function<void(const std::string&, int64_t)> wrapRowCommandCallback(std::shared_ptr<LuaRef> fn) const;
  std::function<void(int64_t)> wrapNumberCallback(std::shared_ptr<LuaRef> fn) const;
};

// A frame's proxy drawing on s for p.
std::shared_ptr<PanelProxy> NewPanelProxy(widgets::Surface& s, const std::shared_ptr<Plugin>& p);

// Creates the "panel" type on L; once per state, inside a protected call.
void RegisterPanelType(lua_State* L);
// Pushes a new panel object for proxy.
void PushPanelProxy(lua_State* L, std::shared_ptr<PanelProxy> proxy);
// Argument 1 as a panel object; raises the interpreter's userdata error, or "panel
// expected" for a userdata of another type.
PanelProxy& checkPanelProxy(lua_State* L);
// The style argument at pos: a style name, or a table whose "style" field names one;
// anything else, and unknown names, give the default style.
term::Style resolveStyle(lua_State* L, int pos);

// Runs the render function fn with proxy's panel object, then ends the frame. An error
// is recorded against the plugin under "render" and returned.
base::Error CallRenderWith(Plugin& p, const std::shared_ptr<LuaRef>& fn,
                           const std::shared_ptr<PanelProxy>& proxy);

}  // namespace zuv::plugin
