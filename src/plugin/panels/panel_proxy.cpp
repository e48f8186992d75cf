/*
 * Gives Lua a panel object: a userdata holding a shared pointer to a PanelProxy, whose methods
 * either draw straight onto the surface or append widget descriptions. CallRenderWith pushes that
 * object, runs the render function and then clears the frame's surface pointer, which the drawing
 * methods test before use. A container's proxy shares the PanelFrame of its parent, so the widget
 * count and the surface belong to the whole frame, while the description list and key counters
 * belong to one proxy. The callback wrappers hold the plugin weakly, because widgets may call them
 * long after the render.
 */
#include "plugin/panels/panel_proxy.h"

#include <fmt/format.h>

#include <lua.hpp>
#include <new>

#include "base/text.h"
#include "plugin/panels/lua_convert.h"
#include "plugin/lua_read.h"
#include "plugin/panels/panel_decl.h"
#include "plugin/styles.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

namespace {

constexpr const char* kPanelType = "panel";

using ProxySlot = std::shared_ptr<PanelProxy>;

// Lua frees the userdata's memory without running C++ destructors, so this is what gives up the
// object's share of the proxy.
int panelGC(lua_State* L) {
  // Emptied rather than destroyed, like every host userdata: nothing can reach it again.
  static_cast<ProxySlot*>(lua_touserdata(L, 1))->reset();
  return 0;
}

int coord(lua_State* L, int pos) { return luaInteger<int>(luaL_checknumber(L, pos)); }

int panelSize(lua_State* L) {
  PanelProxy& p = checkPanelProxy(L);
  widgets::Extent e;
  // Once the frame has ended there is no surface, and the default Extent is returned instead of an
  // error.
  if (auto* s = p.surface()) e = s->Size();
  lua_pushnumber(L, static_cast<lua_Number>(e.W));
  lua_pushnumber(L, static_cast<lua_Number>(e.H));
  return 2;
}

// The arguments cell and text share: x, y, text, style.
struct DrawArgs {
  int x, y;
  // Points into the Lua string at argument 4, so it must not be kept beyond the call.
  std::string_view text;
  term::Style style;
};
// Positions start at 2 because the panel is argument 1. Callers read the arguments before testing
// the surface, so a bad argument raises even when there is nothing to draw on.
DrawArgs drawArgs(lua_State* L) {
  int x = coord(L, 2);
  int y = coord(L, 3);
  size_t n = 0;
  const char* text = luaL_checklstring(L, 4, &n);
  return {x, y, std::string_view(text, n), resolveStyle(L, 5)};
}

// Draws only the first character of the text: "abc" puts an 'a' in one cell.
int panelCell(lua_State* L) {
  PanelProxy& p = checkPanelProxy(L);
  DrawArgs a = drawArgs(L);
  auto* s = p.surface();
  if (!s || a.text.empty()) return 0;
  int len = 1;
  int32_t r = base::DecodeRune(a.text, 0, &len);
  // A negative result has to be replaced before the cast, which would turn -1 into 0xFFFFFFFF.
  s->SetCell(a.x, a.y, widgets::StyledCell(r < 0 ? U'\uFFFD' : static_cast<char32_t>(r), a.style));
  return 0;
}

int panelText(lua_State* L) {
  PanelProxy& p = checkPanelProxy(L);
  DrawArgs a = drawArgs(L);
  // The limit is the full width, not what remains right of x, so the surface does the cutting at
  // its edge.
  if (auto* s = p.surface()) s->DrawText(a.x, a.y, a.text, s->Size().W, a.style);
  return 0;
}

int panelClear(lua_State* L) {
  PanelProxy& p = checkPanelProxy(L);
  int x = coord(L, 2);
  int y = coord(L, 3);
  int w = coord(L, 4);
  int h = coord(L, 5);
  if (auto* s = p.surface()) s->ClearRect(x, y, w, h, term::StyleDefault);
  return 0;
}

int panelRedraw(lua_State* L) {
  PanelProxy& p = checkPanelProxy(L);
  // The host may not have set RequestRedraw, and calling an empty std::function throws.
  if (auto pl = p.plugin.lock(); pl && pl->RequestRedraw) pl->RequestRedraw();
  return 0;
}

// The null pair ends the loop in RegisterPanelType, so new methods go before it.
const luaL_Reg kPanelMethods[] = {
    {"size", guarded<panelSize>},
    {"cell", guarded<panelCell>},
    {"text", guarded<panelText>},
    {"clear", guarded<panelClear>},
    {"label", guarded<panelLabelWidget>},
    {"tree", guarded<panelTreeWidget>},
    {"list", guarded<panelListWidget>},
    {"button", guarded<panelButtonWidget>},
    {"input", guarded<panelInputWidget>},
    {"vstack", guarded<panelVStackWidget>},
    {"box", guarded<panelBoxWidget>},
    {"dropdown", guarded<panelDropdownWidget>},
    {"title", guarded<panelTitleWidget>},
    {"keyvalue", guarded<panelKeyValueWidget>},
    {"scrollview", guarded<panelScrollViewWidget>},
    {"hstack", guarded<panelHStackWidget>},
    {"divider", guarded<panelDividerWidget>},
    {"progress", guarded<panelProgressWidget>},
    {"table", guarded<panelTableWidget>},
    {"tabs", guarded<panelTabsWidget>},
    {"pager", guarded<panelPagerWidget>},
    {"checkbox", guarded<panelCheckboxWidget>},
    {"redraw", guarded<panelRedraw>},
    {"markdown", guarded<panelMarkdownWidget>},
    {"image", guarded<panelImageWidget>},
    {nullptr, nullptr},
};

}  // namespace

// The kind's numeric value indexes the array, so the names must stand in the order of WidgetKind;
// a misplaced one would change widget keys.
std::string_view KindName(WidgetKind k) {
  static constexpr std::string_view kNames[] = {
      "label",    "tree",     "list",     "button",     "input",  "vstack",  "box",
      "dropdown", "title",    "keyvalue", "scrollview", "hstack", "divider", "progress",
      "table",    "markdown", "checkbox", "image",      "tabs",   "pager",
  };
  auto i = static_cast<int>(k);
  if (i < 0 || i >= static_cast<int>(std::size(kNames))) return "unknown";
  return kNames[i];
}

bool PanelProxy::appendDesc(WidgetKind kind, WidgetDesc d) {
  if (frame) {
    // Tested before anything changes, so a refused widget uses up no key number. The flag is on
    // the shared frame and can be seen from each of its proxies.
    if (frame->declared >= kMaxFrameWidgets) {
      frame->overflow = true;
      return false;
    }
    ++frame->declared;
  }
  // A reference into the map, where a new kind starts at 0. The key takes the number before the
  // increment, so two labels with a button between them get "label:0" and "label:1".
  int& n = descCounts[kind];
  d.Kind = kind;
  d.Key = fmt::format("{}:{}", KindName(kind), n);
  ++n;
  descs.push_back(std::move(d));
  usedWidgets = true;
  return true;
}

// The frame is shared, not copied, so children count toward the same widget limit and lose the
// surface at the same moment. The depth is only recorded here, not checked.
std::shared_ptr<PanelProxy> PanelProxy::child() const {
  auto c = std::make_shared<PanelProxy>();
  c->frame = frame;
  c->plugin = plugin;
  c->depth = depth + 1;
  return c;
}

std::function<void()> PanelProxy::wrapSimpleCallback(std::shared_ptr<LuaRef> fn) const {
  // A strong pointer here would let a stored widget callback keep the plugin alive.
  return [w = plugin, fn] {
    if (auto p = w.lock()) (void)p->CallLuaFunc(fn);
  };
}

std::function<void(bool)> PanelProxy::wrapBoolCallback(std::shared_ptr<LuaRef> fn) const {
  return [w = plugin, fn](bool v) {
    // A successful lock proves only that the object exists; its Lua state may already be closed.
    if (auto p = w.lock(); p && p->Loaded()) (void)p->CallLuaFunc(fn, {v});
  };
}

std::function<void(const std::string&)> PanelProxy::wrapStringCallback(std::shared_ptr<LuaRef> fn) const {
  return [w = plugin, fn](const std::string& v) {
    if (auto p = w.lock(); p && p->Loaded()) (void)p->CallLuaFunc(fn, {v});
  };
}

std::function<void(const widgets::TreeNode&)> PanelProxy::wrapNodeCallback(std::shared_ptr<LuaRef> fn) const {
  return [w = plugin, fn](const widgets::TreeNode& n) {
    auto p = w.lock();
    if (!p || !p->Loaded()) return;
    (void)p->CallLuaFuncWith(fn, [&](lua_State* L) {
      TreeNodeToLua(L, n);
      // The number of arguments pushed for fn. The node is captured by reference, so it is only
      // read during the call.
      return 1;
    });
  };
}

std::function<void(const std::string&, const widgets::TreeNode&)> PanelProxy::wrapCommandCallback(
    std::shared_ptr<LuaRef> fn) const {
  return [w = plugin, fn](const std::string& cmd, const widgets::TreeNode& n) {
    auto p = w.lock();
    if (!p || !p->Loaded()) return;
    (void)p->CallLuaFuncWith(fn, [&](lua_State* L) {
      // Pushed with its length, so a zero byte inside the command does not cut it short.
      lua_pushlstring(L, cmd.data(), cmd.size());
      TreeNodeToLua(L, n);
      return 2;
    });
  };
}

std::function<void(int64_t)> PanelProxy::wrapRowCallback(std::shared_ptr<LuaRef> fn) const {
  return [w = plugin, fn](int64_t row) {
    // Converted before the 1 is added, so even the largest int64_t cannot overflow.
    if (auto p = w.lock(); p && p->Loaded()) (void)p->CallLuaFunc(fn, {static_cast<double>(row) + 1});
  };
}

std::function<void(const std::string&, int64_t)> PanelProxy::wrapRowCommandCallback(
    std::shared_ptr<LuaRef> fn) const {
  return [w = plugin, fn](const std::string& cmd, int64_t row) {
    if (auto p = w.lock(); p && p->Loaded()) (void)p->CallLuaFunc(fn, {cmd, static_cast<double>(row) + 1});
  };
}

// For values that are not rows, such as a pager offset: 20 arrives as 20.
std::function<void(int64_t)> PanelProxy::wrapNumberCallback(std::shared_ptr<LuaRef> fn) const {
  return [w = plugin, fn](int64_t v) {
    if (auto p = w.lock(); p && p->Loaded()) (void)p->CallLuaFunc(fn, {static_cast<double>(v)});
  };
}

// Each call makes a new frame, so the widget count starts at 0. The surface is held as a plain
// pointer and must stay alive until CallRenderWith clears it.
std::shared_ptr<PanelProxy> NewPanelProxy(widgets::Surface& s, const std::shared_ptr<Plugin>& p) {
  auto proxy = std::make_shared<PanelProxy>();
  proxy->frame = std::make_shared<PanelFrame>();
  proxy->frame->surface = &s;
  proxy->plugin = p;
  return proxy;
}

void RegisterPanelType(lua_State* L) {
  luaL_newmetatable(L, kPanelType);
  // The methods get a table of their own, so a script indexing the panel does not find "__gc"
  // among them.
  lua_newtable(L);
  for (const luaL_Reg* r = kPanelMethods; r->name; ++r) {
    lua_pushcfunction(L, r->func);
    lua_setfield(L, -2, r->name);
  }
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, panelGC);
  lua_setfield(L, -2, "__gc");
  lockMetatable(L);
  lua_pop(L, 1);
}

void PushPanelProxy(lua_State* L, std::shared_ptr<PanelProxy> proxy) {
  void* mem = lua_newuserdata(L, sizeof(ProxySlot));
  // The shared pointer is built in memory Lua owns, so panelGC releases it, not a C++ scope.
  new (mem) ProxySlot(std::move(proxy));
  luaL_getmetatable(L, kPanelType);
  if (lua_isnil(L, -1)) {
    // No panel type on this state: the slot still needs emptying, so give it one.
    lua_pop(L, 1);
    RegisterPanelType(L);
    luaL_getmetatable(L, kPanelType);
  }
  lua_setmetatable(L, -2);
}

PanelProxy& checkPanelProxy(lua_State* L) {
  luaL_checktype(L, 1, LUA_TUSERDATA);
  bool ok = false;
  // Pushes nothing when the value has no metatable, so the pop of two belongs inside this branch.
  // The metatable is compared before the cast below, which would otherwise read another type's
  // bytes as a shared pointer.
  if (lua_getmetatable(L, 1)) {
    luaL_getmetatable(L, kPanelType);
    ok = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
  }
  auto* slot = ok ? static_cast<ProxySlot*>(lua_touserdata(L, 1)) : nullptr;
  // Does not return, so the line below sees only a filled slot.
  if (!slot || !*slot) luaL_argerror(L, 1, "panel expected");
  return **slot;
}

term::Style resolveStyle(lua_State* L, int pos) {
  switch (lua_type(L, pos)) {
    case LUA_TTABLE: {
      term::Style out = term::StyleDefault;
      withField(L, pos, "style", [&](int v) { out = StyleByName(luaText(L, v)).first; });
      return out;
    }
    case LUA_TSTRING:
      return StyleByName(luaText(L, pos)).first;
    default:
      return term::StyleDefault;
  }
}

base::Error CallRenderWith(Plugin& p, const std::shared_ptr<LuaRef>& fn,
                           const std::shared_ptr<PanelProxy>& proxy) {
  auto err = p.CallRenderWith(fn, [&](lua_State* L) { PushPanelProxy(L, proxy); });
  // Done after a failed render too, since the error arrives as a return value. The container
  // proxies share this frame and lose the surface with it; the descriptions stay readable.
  if (proxy->frame) proxy->frame->surface = nullptr;
  return err;
}

}  // namespace zuv::plugin
