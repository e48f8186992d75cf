/*
 * Runs a plugin's panel: a render calls its Lua function, reconciles the declared widgets into a
 * live tree, draws it and then takes the selection snapshot from the finished cells. Mouse events
 * go to the text selection first, keys are checked for copy and Escape, and what remains passes to
 * the focused widget, the tree and the plugin's event function in turn. The last part opens such
 * panels in dialogs from Lua, through callbacks supplied by the host. Callbacks may drop the panel
 * during a call, so the methods that run them hold it with a shared pointer.
 */
#include "plugin/panels/panel_widget.h"

#include <lua.hpp>

#include "core/clipboard/clipboard.h"
#include "plugin/panels/lua_convert.h"
#include "plugin/lua_read.h"
#include "plugin/panels/panel_proxy.h"
#include "plugin/styles.h"
#include "plugin/plugin.h"
#include "term/keys.h"
#include "widgets/input.h"
#include "widgets/table.h"

namespace zuv::plugin {

PluginPanelWidget::PluginPanelWidget(std::shared_ptr<Plugin> p, std::shared_ptr<LuaRef> render,
                                     std::shared_ptr<LuaRef> event, PanelHost host)
    : plugin(std::move(p)), renderFunc(std::move(render)), eventFunc(std::move(event)) {
  // The parameter p has been moved from by now, so the member is copied.
  env.plugin = plugin;
  env.host = std::move(host);
}

std::shared_ptr<PluginPanelWidget> NewPluginPanelWidget(std::shared_ptr<Plugin> p,
                                                        std::shared_ptr<LuaRef> render,
                                                        std::shared_ptr<LuaRef> event, PanelHost host) {
  return std::make_shared<PluginPanelWidget>(std::move(p), std::move(render), std::move(event),
                                             std::move(host));
}

void PluginPanelWidget::Render(widgets::Surface& s) {
  widgets::Extent size = s.Size();
  if (size.W <= 0 || size.H <= 0) return;
  auto keep = weak_from_this().lock();  // a render may end in the host dropping the panel
  // Kept in screen coordinates, because mouse events are tracked against the area last drawn.
  drawnAt = {s.Origin().X, s.Origin().Y, size.W, size.H};
  s.Fill(widgets::StyledCell(U' ', term::StyleDefault));
  auto proxy = NewPanelProxy(s, plugin);
  base::Error err;
  if (plugin && renderFunc) err = CallRenderWith(*plugin, renderFunc, proxy);
  if (err) {
    // The tree of the last good frame stays in state, undrawn. The message itself is part of the
    // snapshot below, so it can be selected and copied.
    s.DrawText(0, 0, "Plugin error: " + err.message(), size.W, StyleByName("danger").first);
  } else if (proxy->usedWidgets) {
    auto root = state.Reconcile(proxy->descs, env);
    // This has to follow Reconcile, so that inputs declared in this frame can be found. The
    // request is used up even when the panel is not focused.
    if (autofocus) {
      autofocus = false;
      if (focused) focusInput();
    }
    widgets::Point o = s.Origin();
    root->SetRect({o.X, o.Y, size.W, size.H});
    root->Render(s);
    usePluginSelection(s);
  }
  // The highlight redraws cells from the snapshot, so the snapshot must come first; the other way
  // round would paint characters of the previous frame.
  sel.snapshot(s);
  sel.highlight(s);
}

widgets::EventResult PluginPanelWidget::HandleEvent(const tui::Event& ev) {
  auto keep = weak_from_this().lock();
  if (const auto* m = std::get_if<tui::MouseEvent>(&ev)) {
    // Motion with the button held looks like a press, so pressed tells the first one apart. The
    // test must come before track(), which sets that flag.
    if ((m->buttons & tui::ButtonPrimary) && !sel.pressed) clearTableCells();
    bool owns = state.root && ownsDragAt(state.root.get(), m->x, m->y);
    auto [r, consumed] = sel.track(*m, drawnAt.W > 0 ? drawnAt : rect, owns);
    if (consumed) return r;
    auto res = dispatch(ev);
    // A widget that captured the press keeps its drag. Without the block, the next move to another
    // cell would start a panel selection.
    if (res == widgets::EventCapture) sel.blocked = true;
    return res;
  }
  if (const auto* k = std::get_if<tui::KeyEvent>(&ev)) {
    const uint16_t* mods = plugin ? env.host.ControlModifiers.get() : nullptr;
    if (term::ControlKeyMatches(*k, 'C', mods) && CopyTextSelection()) return widgets::EventHandled;
    if (k->key == tui::KeyEsc) {
      bool had = sel.active;
      sel.active = false;
      // The call stands before had, so one Escape ends both kinds of selection; the other order
      // would skip it whenever had is true.
      if (clearTableCells() || had) return widgets::EventHandled;
    }
  }
  return dispatch(ev);
}

bool PluginPanelWidget::CopyTextSelection() {
  if (auto in = FocusedInput()) {
    auto [a, b] = in->Selection();
    // A negative start or an empty range counts as no selection. Otherwise false lets the copy key
    // go on to the input itself.
    if (a >= 0 && a != b) return false;
  }
  // A table cell wins over the panel selection, which stays active in this case.
  if (auto [text, found] = tableCellText(); found) {
    clipboard::Set(text);
    return true;
  }
  if (!sel.active) return false;
  clipboard::Set(sel.text());
  sel.active = false;
  return true;
}

void PluginPanelWidget::SelectAllText() {
  // A cell left selected would win over the new selection at the next copy.
  clearTableCells();
  if (auto in = FocusedInput()) {
    in->SelectAll();
    return;
  }
  if (sel.cells.empty() || sel.cells[0].empty()) return;
  sel.anchor = {0, 0};
  // The end is inclusive: a grid of 20 by 6 cells ends at (19,5).
  sel.end = {static_cast<int64_t>(sel.cells[0].size()) - 1, static_cast<int64_t>(sel.cells.size()) - 1};
  sel.active = true;
}

std::pair<std::string, bool> PluginPanelWidget::tableCellText() {
  std::pair<std::string, bool> out{"", false};
  eachTable(state.root.get(), [&](widgets::TableWidget& t) {
    // The walk cannot be stopped early, so tables after the first match are skipped here.
    if (out.second) return;
    if (auto text = t.SelectedCellText()) out = {std::move(*text), true};
  });
  return out;
}

bool PluginPanelWidget::clearTableCells() {
  bool any = false;
  // The call stands left of the ||, so each visited table is cleared even after one has reported
  // true.
  eachTable(state.root.get(), [&](widgets::TableWidget& t) { any = t.ClearCellSelection() || any; });
  return any;
}

widgets::EventResult PluginPanelWidget::dispatch(const tui::Event& ev) {
  // Callbacks may re-render or drop this panel: hold what the loop uses.
  auto keep = weak_from_this().lock();
  auto focus = state.focus;
  auto root = state.root;
  if (focus)
    if (auto r = focus->HandleEvent(ev); r != widgets::EventNotHandled) return r;
  if (root)
    if (auto r = root->HandleEvent(ev); r != widgets::EventNotHandled) return r;
  // The plugin sees only events that no widget handled, and the result stays EventNotHandled
  // whatever its function does.
  if (eventFunc && plugin && plugin->Loaded()) {
    uint16_t mods = env.host.ControlModifiers ? *env.host.ControlModifiers : 0;
    (void)plugin->CallLuaFuncWith(eventFunc, [&](lua_State* L) {
      if (!eventToLua(L, ev, mods)) return 0;
      return 1;
    });
  }
  return widgets::EventNotHandled;
}

// Losing the focus also drops a pending autofocus request, so a later render does not act on it.
void PluginPanelWidget::SetFocused(bool f) {
  focused = f;
  // The press of a drag stays: a panel adapter focuses the panel again on every press
  // (off, then on). A real focus change cancels the drag's pointer capture instead.
  if (!f) autofocus = false;
  if (state.focus) state.focus->SetActive(f);
}

std::shared_ptr<widgets::InputWidget> PluginPanelWidget::FocusedInput() {
  if (!state.focus) return nullptr;
  return std::dynamic_pointer_cast<widgets::InputWidget>(state.focus->Focused());
}

widgets::CursorPos PluginPanelWidget::CursorPosition() {
  if (state.focus)
    if (auto* c = dynamic_cast<widgets::CursorPositioner*>(state.focus->Focused().get()))
      return c->CursorPosition();
  return {};
}

bool PluginPanelWidget::focusInput() {
  for (const auto& w : state.focus->Items()) {
    auto* in = dynamic_cast<widgets::InputWidget*>(w.get());
    if (in && in->Config.Autofocus) return state.focus->Focus(in);
  }
  return false;
}

// When no input takes the focus, the request is left for a render that has widgets.
void PluginPanelWidget::FocusAutofocusInput() {
  if (!focusInput()) autofocus = true;
}

bool PluginPanelWidget::CancelPointerCapture() {
  // Read first, because release() clears the flag.
  bool had = sel.pressed;
  sel.release();
  if (state.root && widgets::CancelPointerCapture(state.root.get())) return true;
  return had;
}

void PluginPanelWidget::Close() {
  if (state.root) closeImages(state.root.get());
  // The callback is moved out and the member cleared before the call, so a second Close, even from
  // inside the callback, does not run it again.
  if (auto cb = std::move(OnClose)) {
    OnClose = nullptr;
    cb();
  }
}

PluginDialogWidget::PluginDialogWidget(int64_t width, std::shared_ptr<PluginPanelWidget> panel,
                                       int64_t height)
    : widgets::DialogWidget(width, term::DoubleBorderSet), Panel(std::move(panel)), height(height) {
  SetContent(Panel);
}

void PluginDialogWidget::Render(widgets::Surface& s) {
  // The height is fitted anew at each render: 12 asked for on a surface of 15 rows gives 9, and on
  // 5 rows it gives 1.
  Panel->height = std::max<int64_t>(1, std::min(height, s.Size().H - 6));
  widgets::DialogWidget::Render(s);
}

namespace {

int openDialog(lua_State* L) {
  Plugin& p = upPlugin(L);
  const PanelHost host = panelHost(p);  // a copy: the plugin's callbacks may replace the layer
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_getfield(L, 1, "render");
  if (!lua_isfunction(L, -1)) luaL_argerror(L, 1, "render function required");
  auto render = p.Ref(L, -1);
  lua_pop(L, 1);
  int width = 70, height = 12;
  // A value that is not a number is ignored and the default stays; only the range check below
  // raises an error.
  withField(L, 1, "width", [&](int v) {
    if (lua_type(L, v) == LUA_TNUMBER) width = luaInteger<int>(lua_tonumber(L, v));
  });
  withField(L, 1, "height", [&](int v) {
    if (lua_type(L, v) == LUA_TNUMBER) height = luaInteger<int>(lua_tonumber(L, v));
  });
  if (width < 8 || height <= 0) luaL_argerror(L, 1, "width must be at least 8 and height must be positive");
  std::shared_ptr<LuaRef> onEvent, onClose;
  withField(L, 1, "on_event", [&](int v) {
    if (lua_isfunction(L, v)) onEvent = p.Ref(L, v);
  });
  withField(L, 1, "on_close", [&](int v) {
    if (lua_isfunction(L, v)) onClose = p.Ref(L, v);
  });
  std::string title;
  withField(L, 1, "title", [&](int v) { title = luaText(L, v); });
  // Without a host callback Lua gets false instead of an error.
  if (!host.OpenDialog) {
    lua_pushboolean(L, 0);
    return 1;
  }
  auto self = p.shared_from_this();
  auto panel = NewPluginPanelWidget(self, render, onEvent, host);
  auto dialog = std::make_shared<PluginDialogWidget>(width, panel, height);
  dialog->Title = title;
  // The plugin is held weakly, so an open dialog's close callback does not keep it alive; once it
  // is gone, on_close is not called.
  std::function<void()> close = [w = p.weak_from_this(), onClose] {
    if (auto q = w.lock(); q && onClose) (void)q->CallLuaFunc(onClose);
  };
  lua_pushboolean(L, host.OpenDialog(dialog, std::move(close)));
  return 1;
}

int closeDialog(lua_State* L) {
  Plugin& p = upPlugin(L);
  // The function is copied out of the layer, so it stays valid if the call replaces that layer.
  auto close = panelHost(p).CloseDialog;
  if (close) close(p.Name);
  return 0;
}

}  // namespace

LuaCFunction dialogFunction(std::string_view name) {
  if (name == "open_dialog") return guarded<openDialog>;
  if (name == "close_dialog") return guarded<closeDialog>;
  return nullptr;
}

void PanelLayer::PushKeyEvent(lua_State* L, const tui::KeyEvent& ev) {
  keyEventToLua(L, ev, Host.ControlModifiers ? *Host.ControlModifiers : 0);
}

void PanelLayer::RegisterPanelType(lua_State* L) { plugin::RegisterPanelType(L); }

std::shared_ptr<PanelLayer> NewPanelFactory(PanelHost host) {
  return std::make_shared<PanelLayer>(std::move(host));
}

// Without a panel layer this gives an empty host, so callers must test a callback before using it.
// Otherwise the reference points into the layer and lives no longer than it does.
const PanelHost& panelHost(const Plugin& p) {
  static const PanelHost kNone;
  auto* layer = dynamic_cast<const PanelLayer*>(p.Panels.get());
  return layer ? layer->Host : kNone;
}

}  // namespace zuv::plugin
