// Declaration tables come from plugins: whatever a table holds, each of the panel
// object's declaration methods must read it (or refuse it with a Lua error), and the
// declarations must become widgets, be reconciled with the previous frame's and draw,
// without a crash, a hang or a sanitizer report.
#include <cstdint>
#include <cstdlib>
#include <lua.hpp>
#include <memory>
#include <string>

#include "plugin/panels/panel_proxy.h"
#include "plugin/panels/panel_widget.h"
#include "plugin/panels/widget_state.h"
#include "plugin/plugin.h"
#include "widgets/surface.h"

namespace {

constexpr const char* kSource = R"(
local json = require("zuv.json")
local methods = {"label", "tree", "list", "button", "input", "vstack", "box", "dropdown", "title",
  "keyvalue", "scrollview", "hstack", "divider", "progress", "table", "tabs", "pager", "checkbox",
  "markdown", "image"}
input = ""
function render(p)
  local v = json.decode(input)
  for _, m in ipairs(methods) do
    if type(v) == "table" then
      -- Containers get a render function that declares the same table again.
      v.render = function(c) pcall(c[m], c, v); pcall(c.label, c, v) end
    end
    pcall(p[m], p, v)
  end
  pcall(p.label, p, input)
  pcall(p.title, p, input)
  pcall(p.markdown, p, input)
  pcall(p.text, p, 0, 0, input, v)
  pcall(p.cell, p, v, v, input, v)
end
)";

std::shared_ptr<zuv::plugin::Plugin> plugin() {
  static std::shared_ptr<zuv::plugin::Plugin> p = [] {
    auto p = std::make_shared<zuv::plugin::Plugin>();
    p->Name = "fuzz";
    p->Panels = zuv::plugin::NewPanelFactory();
    if (p->InitFromSource(kSource)) abort();
    return p;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto p = plugin();
  lua_State* L = p->State();
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  lua_setglobal(L, "input");
  lua_getglobal(L, "render");
  auto fn = zuv::plugin::LuaRef::Pop(p->StateOwner());
  zuv::widgets::VirtualSurface s(60, 20);
  zuv::plugin::WidgetState state;
  zuv::plugin::PanelEnv env;
  env.plugin = p;
  for (int frame = 0; frame < 2; ++frame) {
    auto proxy = zuv::plugin::NewPanelProxy(s, p);
    (void)zuv::plugin::CallRenderWith(*p, fn, proxy);
    if (proxy->frame->declared > zuv::plugin::kMaxFrameWidgets) abort();
    auto root = state.Reconcile(proxy->descs, env);
    root->SetRect({0, 0, 60, 20});
    root->Render(s);
  }
  lua_gc(L, LUA_GCSTEP, 100);
  return 0;
}
