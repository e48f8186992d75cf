/*
 * Implements the Lua functions with which a plugin's render code declares widgets. A call checks
 * the panel, copies its arguments into a WidgetDesc and appends that to the panel's proxy; nothing
 * is drawn here and nothing is returned to Lua. Lua functions among the fields are turned into
 * references and wrapped by the proxy as callbacks. Containers run their own render function on a
 * child proxy through collectChildren and take over what it gathered. Malformed fields are mostly
 * ignored, but a wrong panel or a missing required table raises a Lua error, as does a full frame.
 */
#include "plugin/panels/panel_decl.h"

#include <lua.hpp>

#include "base/text.h"
#include "plugin/panels/lua_convert.h"
#include "plugin/lua_read.h"
#include "plugin/panels/panel_proxy.h"
#include "plugin/styles.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

namespace {

// The number here is only message text; the limit itself is applied by appendDesc, so the two have
// to change together.
constexpr const char* kTooManyWidgets = "too many widgets in one frame (limit 10000)";

// The declaration table is always argument 2.
constexpr int kArg = 2;

void readText(lua_State* L, int t, const char* key, std::string& out) {
  withField(L, t, key, [&](int v) { out = luaText(L, v); });
}
void readNumber(lua_State* L, int t, const char* key, int& out) {
  withField(L, t, key, [&](int v) { out = luaNumberInt(L, v); });
}
void readFlag(lua_State* L, int t, const char* key, bool& out) {
  withField(L, t, key, [&](int v) { out = luaFlag(L, v); });
}
void readTrueOnly(lua_State* L, int t, const char* key, bool& out) {
  withField(L, t, key, [&](int v) { out = luaTrueOnly(L, v); });
}
void readString(lua_State* L, int t, const char* key, std::string& out) {
  // Unlike readText, this takes real strings only: a number leaves the default in place.
  // readInteger is as strict the other way round and ignores the string "3".
  withField(L, t, key, [&](int v) {
    if (lua_type(L, v) == LUA_TSTRING) out = luaText(L, v);
  });
}
void readInteger(lua_State* L, int t, const char* key, int& out) {
  withField(L, t, key, [&](int v) {
    if (lua_type(L, v) == LUA_TNUMBER) out = luaInteger<int>(lua_tonumber(L, v));
  });
}
// Calls fn with the field's index when it holds a table.
template <typename Fn>
void readTable(lua_State* L, int t, const char* key, Fn&& fn) {
  withField(L, t, key, [&](int v) {
    if (lua_istable(L, v)) fn(v);
  });
}
// Calls wrap with a reference to the field when it holds a function.
template <typename Wrap>
void readFunction(lua_State* L, PanelProxy& px, int t, const char* key, Wrap&& wrap) {
  // The proxy holds its plugin weakly, so the lock can fail once the plugin is gone. In that case,
  // or when no reference can be made, wrap is not called and the widget is declared without this
  // callback.
  withField(L, t, key, [&](int v) {
    if (!lua_isfunction(L, v)) return;
    auto p = px.plugin.lock();
    if (!p) return;
    if (auto ref = p->Ref(L, v)) wrap(std::move(ref));
  });
}

void declare(lua_State* L, PanelProxy& px, WidgetKind kind, WidgetDesc d) {
  if (!px.appendDesc(kind, std::move(d))) luaL_error(L, kTooManyWidgets);
}

// Checks the panel and the declaration table; returns the table's index.
PanelProxy& begin(lua_State* L) {
  // Both checks raise a Lua error on a bad argument, so a caller gets the proxy only when argument
  // 2 is a table and can read fields without testing again.
  PanelProxy& px = checkPanelProxy(L);
  luaL_checktype(L, kArg, LUA_TTABLE);
  return px;
}

int containerWidget(lua_State* L, WidgetKind kind) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  // The builder runs before the container itself is declared. Its widgets land in the child
  // proxy's list and from there in Children, not in this panel's own list. Without a render
  // function the container is still declared, with no children.
  withField(L, kArg, "render", [&](int v) {
    if (lua_isfunction(L, v)) d.Children = collectChildren(L, px, v);
  });
  switch (kind) {
    case WidgetKind::vstack:
      readNumber(L, kArg, "gap", d.Gap);
      break;
    case WidgetKind::hstack:
      readNumber(L, kArg, "gap", d.Gap);
      readNumber(L, kArg, "height", d.FixedHeight);
      readString(L, kArg, "align", d.Align);
      break;
    case WidgetKind::scrollview:
      readFlag(L, kArg, "follow", d.Follow);
      break;
    case WidgetKind::box:
      parseBorders(L, kArg, d);
      readNumber(L, kArg, "height", d.FixedHeight);
      readText(L, kArg, "title", d.BoxTitle);
      readNumber(L, kArg, "width", d.FixedWidth);
      break;
    default:
      break;
  }
  parseBoxModel(L, kArg, d);
  declare(L, px, kind, std::move(d));
  return 0;
}

int treeOrList(lua_State* L, WidgetKind kind) {
  PanelProxy& px = begin(L);
  bool tree = kind == WidgetKind::tree;
  WidgetDesc d;
  // Lists share this code but have no levels to indent or expand, so indent and on_expand are read
  // for trees only.
  d.Indent = tree ? 2 : 0;
  readTable(L, kArg, "items", [&](int v) { d.Items = LuaTableToTreeNodes(L, v); });
  if (tree) readNumber(L, kArg, "indent", d.Indent);
  readFunction(L, px, kArg, "on_select", [&](auto f) { d.OnSelect = px.wrapNodeCallback(std::move(f)); });
  if (tree)
    readFunction(L, px, kArg, "on_expand", [&](auto f) { d.OnExpand = px.wrapNodeCallback(std::move(f)); });
  readFunction(L, px, kArg, "on_command",
               [&](auto f) { d.OnCommand = px.wrapCommandCallback(std::move(f)); });
  readTable(L, kArg, "node_menu", [&](int v) { d.NodeMenu = parseLuaMenuEntries(L, v); });
  readTable(L, kArg, "key_commands", [&](int v) { d.KeyCommands = parseLuaKeyCommands(L, v); });
  readTrueOnly(L, kArg, "select_on_click", d.SelectOnClick);
  readTrueOnly(L, kArg, "truncate_left", d.TruncateLeft);
  readTrueOnly(L, kArg, "badge_right", d.BadgeRight);
  // Only a string is accepted here, while item IDs are converted to text: an item with id = 2 is
  // matched by active = "2", and active = 2 is ignored.
  readString(L, kArg, "active", d.ActiveID);
  readInteger(L, kArg, "inset", d.Inset);
  parseBoxModel(L, kArg, d);
  declare(L, px, kind, std::move(d));
  return 0;
}

}  // namespace

void parseBoxModel(lua_State* L, int t, WidgetDesc& d) {
  readNumber(L, t, "margin_top", d.MarginTop);
  readNumber(L, t, "margin_bottom", d.MarginBottom);
  readNumber(L, t, "margin_left", d.MarginLeft);
  readNumber(L, t, "margin_right", d.MarginRight);
  readNumber(L, t, "padding_top", d.PaddingTop);
  readNumber(L, t, "padding_bottom", d.PaddingBottom);
  readNumber(L, t, "padding_left", d.PaddingLeft);
  readNumber(L, t, "padding_right", d.PaddingRight);
  // Records that a horizontal padding was given at all, which the number cannot show: padding_left
  // = 0 leaves PaddingLeft at 0 but still sets PaddingXSet.
  withField(L, t, "padding_left", [&](int) { d.PaddingXSet = true; });
  withField(L, t, "padding_right", [&](int) { d.PaddingXSet = true; });
}

void parseBorders(lua_State* L, int t, WidgetDesc& d) {
  readFlag(L, t, "border", d.Border);
  readFlag(L, t, "border_top", d.BorderTop);
  readFlag(L, t, "border_bottom", d.BorderBottom);
  readFlag(L, t, "border_left", d.BorderLeft);
  readFlag(L, t, "border_right", d.BorderRight);
}

std::vector<widgets::MenuEntry> parseLuaMenuEntries(lua_State* L, int idx) {
  std::vector<widgets::MenuEntry> out;
  for (auto& m : readMenuItems(L, idx))
    out.push_back({.Label = std::move(m.Label), .Command = std::move(m.Command), .Separator = m.Separator,
                   .Checked = m.Checked});
  return out;
}

std::map<char32_t, std::string> parseLuaKeyCommands(lua_State* L, int idx) {
  std::map<char32_t, std::string> out;
  forEachEntry(L, idx, [&](int v) {
    // During the traversal the entry's key lies directly below its value on the stack, hence v -
    // 1.
    std::string key = luaText(L, v - 1);
    std::string cmd = luaText(L, v);
    // Only keys of a single byte are kept, so "d" works and "é", two bytes in UTF-8, is dropped.
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a huge
    // code point.
    if (key.size() == 1 && !lua_isnil(L, v) && !cmd.empty())
      out[static_cast<char32_t>(static_cast<unsigned char>(key[0]))] = std::move(cmd);
  });
  return out;
}

std::vector<widgets::TableAction> parseLuaTableActions(lua_State* L, int idx) {
  std::vector<widgets::TableAction> out;
  auto textOrNumber = [&](int v, const char* key, std::string& field) {
    withField(L, v, key, [&](int x) {
      if (lua_type(L, x) == LUA_TSTRING || lua_type(L, x) == LUA_TNUMBER) field = luaText(L, x);
    });
  };
  forEachEntry(L, idx, [&](int v) {
    if (!lua_istable(L, v)) return;
    widgets::TableAction a;
    textOrNumber(v, "label", a.Label);
    textOrNumber(v, "command", a.Command);
    withField(L, v, "style", [&](int x) { a.Style = StyleByName(luaText(L, x)).first; });
    // The field has two forms: a boolean only switches the menu on or off, while a table switches
    // it on and also supplies its entries.
    withField(L, v, "menu", [&](int x) {
      if (lua_isboolean(L, x)) {
        a.Menu = lua_toboolean(L, x);
      } else if (lua_istable(L, x)) {
        a.Menu = true;
        a.Entries = parseLuaMenuEntries(L, x);
      }
    });
    // An action needs a label or a menu: {command = "del"} alone is dropped, {menu = true} is
    // kept.
    if (a.Label.empty() && !a.Menu) return;
    out.push_back(std::move(a));
  });
  return out;
}

widgets::ButtonVariant buttonVariant(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  // Filled is the answer for a missing style, for a value of another type and for an unknown name,
  // so a typing error in a plugin still gives a usable button.
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return widgets::ButtonVariantFilled;
  std::string name = luaText(L, idx);
  if (name == "link") return widgets::ButtonVariantDefault;
  if (name == "filled") return widgets::ButtonVariantFilled;
  if (name == "bracket") return widgets::ButtonVariantBracketed;
  if (name == "inverse") return widgets::ButtonVariantInverse;
  if (name == "muted") return widgets::ButtonVariantMuted;
  return widgets::ButtonVariantFilled;
}

std::vector<WidgetDesc> collectChildren(lua_State* L, PanelProxy& parent, int idx) {
  // Checked before the builder is called, so a render function that keeps nesting containers ends
  // in a Lua error instead of unbounded recursion.
  if (parent.depth >= kMaxContainerDepth)
    luaL_error(L, "containers nested too deeply (limit %d)", kMaxContainerDepth);
  auto child = parent.child();
  // lua_pcall wants the function below its argument. Pushing a copy leaves the caller's value at
  // idx untouched, since the call removes both function and proxy.
  lua_pushvalue(L, idx);
  PushPanelProxy(L, child);
  // Other errors stay inside this container: they are logged and the render goes on. What was
  // declared before the failure is kept, so a builder that adds two labels and then fails still
  // yields both.
  if (lua_pcall(L, 1, 0, 0) != 0) {
    // The frame's widget limit ends the whole render, not just this container.
    if (child->frame && child->frame->overflow) lua_error(L);
    auto err = luaError(L);
    if (auto p = parent.plugin.lock()) p->logError("widget builder", err);
  }
  return std::move(child->descs);
}

int panelLabelWidget(lua_State* L) {
  PanelProxy& px = checkPanelProxy(L);
  WidgetDesc d;
  // A label can be given as a table or as plain text, so this function checks the panel alone;
  // begin would reject a string as argument 2. The title does the same.
  if (lua_istable(L, kArg)) {
    readText(L, kArg, "text", d.Text);
    readText(L, kArg, "style", d.TextStyle);
    readText(L, kArg, "badge", d.Badge);
    readNumber(L, kArg, "width", d.FixedWidth);
    parseBorders(L, kArg, d);
    parseBoxModel(L, kArg, d);
  } else {
    d.Text = luaText(L, kArg);
  }
  declare(L, px, WidgetKind::label, std::move(d));
  return 0;
}

int panelTitleWidget(lua_State* L) {
  PanelProxy& px = checkPanelProxy(L);
  WidgetDesc d;
  if (lua_istable(L, kArg)) {
    readText(L, kArg, "text", d.Text);
    readText(L, kArg, "badge", d.Badge);
    readTable(L, kArg, "menu", [&](int v) { d.Entries = parseLuaMenuEntries(L, v); });
    readFunction(L, px, kArg, "on_menu", [&](auto f) { d.OnMenu = px.wrapStringCallback(std::move(f)); });
    readText(L, kArg, "icon", d.Icon);
    readTrueOnly(L, kArg, "padded", d.Padded);
    parseBoxModel(L, kArg, d);
  } else {
    d.Text = luaText(L, kArg);
  }
  declare(L, px, WidgetKind::title, std::move(d));
  return 0;
}

int panelKeyValueWidget(lua_State* L) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  // The pairs are entries of the declaration table itself, next to its options, as in {{key = "a",
  // value = "b"}, muted_keys = true}. The table test keeps options such as muted_keys from being
  // taken for pairs.
  forEachEntry(L, kArg, [&](int v) {
    if (!lua_istable(L, v)) return;
    widgets::KeyValueEntry e;
    readText(L, v, "key", e.Key);
    readText(L, v, "value", e.Value);
    d.KeyValueEntries.push_back(std::move(e));
  });
  readFlag(L, kArg, "muted_keys", d.KeyValueMuted);
  parseBoxModel(L, kArg, d);
  declare(L, px, WidgetKind::keyvalue, std::move(d));
  return 0;
}

int panelTreeWidget(lua_State* L) { return treeOrList(L, WidgetKind::tree); }
int panelListWidget(lua_State* L) { return treeOrList(L, WidgetKind::list); }

int panelButtonWidget(lua_State* L) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  readText(L, kArg, "label", d.Label);
  readFunction(L, px, kArg, "on_click", [&](auto f) { d.OnClick = px.wrapSimpleCallback(std::move(f)); });
  readFlag(L, kArg, "disabled", d.Disabled);
  // Fetched directly, not through withField, so that buttonVariant also runs for a missing style
  // and supplies its default. The pop restores the stack before further fields are read.
  lua_getfield(L, kArg, "style");
  d.Variant = buttonVariant(L, -1);
  lua_pop(L, 1);
  parseBoxModel(L, kArg, d);
  declare(L, px, WidgetKind::button, std::move(d));
  return 0;
}

int panelCheckboxWidget(lua_State* L) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  readText(L, kArg, "label", d.Label);
  readFlag(L, kArg, "checked", d.Checked);
  readText(L, kArg, "style", d.StyleName);
  readFunction(L, px, kArg, "on_change", [&](auto f) { d.OnChangeBool = px.wrapBoolCallback(std::move(f)); });
  parseBoxModel(L, kArg, d);
  declare(L, px, WidgetKind::checkbox, std::move(d));
  return 0;
}

int panelInputWidget(lua_State* L) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  withField(L, kArg, "value", [&](int v) {
    if (lua_type(L, v) == LUA_TSTRING || lua_type(L, v) == LUA_TNUMBER) d.InputValue = luaText(L, v);
  });
  readText(L, kArg, "placeholder", d.Placeholder);
  readText(L, kArg, "prefix", d.Prefix);
  readFunction(L, px, kArg, "on_change", [&](auto f) { d.OnChange = px.wrapStringCallback(std::move(f)); });
  readFunction(L, px, kArg, "on_submit", [&](auto f) { d.OnSubmit = px.wrapStringCallback(std::move(f)); });
  readFlag(L, kArg, "clear_on_submit", d.ClearOnSubmit);
  readFlag(L, kArg, "multiline", d.Multiline);
  // Multiline input always wraps; its wrap field is not even read.
  if (d.Multiline)
    d.Wrap = true;
  else
    readFlag(L, kArg, "wrap", d.Wrap);
  auto rows = [&](const char* key, int& out) {
    withField(L, kArg, key, [&](int v) {
      // The limits are applied to the double, before the conversion, so a huge value cannot leave
      // the range of int: -3 becomes 0 and 5000 becomes 1000. Something that is not numeric reads
      // as 0.
      double n = lua_tonumber(L, v);
      out = luaInteger<int>(n < 0 ? 0 : n > 1000 ? 1000 : n);
    });
  };
  rows("min_rows", d.MinRows);
  rows("max_rows", d.MaxRows);
  readFlag(L, kArg, "autofocus", d.Autofocus);
  readFlag(L, kArg, "border", d.Border);
  readFlag(L, kArg, "password", d.Password);
  readText(L, kArg, "title", d.BoxTitle);
  parseBoxModel(L, kArg, d);
  declare(L, px, WidgetKind::input, std::move(d));
  return 0;
}

int panelVStackWidget(lua_State* L) { return containerWidget(L, WidgetKind::vstack); }
int panelHStackWidget(lua_State* L) { return containerWidget(L, WidgetKind::hstack); }
int panelScrollViewWidget(lua_State* L) { return containerWidget(L, WidgetKind::scrollview); }
int panelBoxWidget(lua_State* L) { return containerWidget(L, WidgetKind::box); }

int panelDividerWidget(lua_State* L) {
  // Needs only the panel: argument 2 is not looked at, so the call works without a table.
  PanelProxy& px = checkPanelProxy(L);
  declare(L, px, WidgetKind::divider, WidgetDesc{});
  return 0;
}

int panelDropdownWidget(lua_State* L) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  readText(L, kArg, "label", d.Label);
  readTable(L, kArg, "entries", [&](int v) { d.Entries = parseLuaMenuEntries(L, v); });
  readFunction(L, px, kArg, "on_menu", [&](auto f) { d.OnMenu = px.wrapStringCallback(std::move(f)); });
  parseBoxModel(L, kArg, d);
  declare(L, px, WidgetKind::dropdown, std::move(d));
  return 0;
}

int panelProgressWidget(lua_State* L) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  withField(L, kArg, "value", [&](int v) { d.Value = lua_tonumber(L, v); });
  readText(L, kArg, "style", d.StyleName);
  withField(L, kArg, "char", [&](int v) {
    std::string c = luaText(L, v);
    // An empty string keeps the default character. Otherwise only the first code point counts, so
    // "ab" gives 'a', and a negative decoding result is replaced by U+FFFD.
    if (c.empty()) return;
    int len = 1;
    int32_t r = base::DecodeRune(c, 0, &len);
    d.Char = r < 0 ? U'\uFFFD' : static_cast<char32_t>(r);
  });
  parseBoxModel(L, kArg, d);
  declare(L, px, WidgetKind::progress, std::move(d));
  return 0;
}

int panelTableWidget(lua_State* L) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  readTable(L, kArg, "columns", [&](int cols) {
    forEachEntry(L, cols, [&](int v) {
      if (!lua_istable(L, v)) return;
      widgets::TableColumn c;
      lua_getfield(L, v, "label");
      c.Label = luaText(L, -1);
      lua_pop(L, 1);
      int n = 0;
      readNumber(L, v, "width", n);
      c.Width = n;
      // The reset matters because readNumber may leave n alone: a column with width = 20 and no
      // min_width would otherwise get a minimum of 20 as well.
      n = 0;
      readNumber(L, v, "min_width", n);
      c.MinWidth = n;
      readText(L, v, "align", c.Align);
      readTable(L, v, "actions", [&](int a) { c.Actions = parseLuaTableActions(L, a); });
      d.Columns.push_back(std::move(c));
    });
  });
  readTable(L, kArg, "rows", [&](int rows) {
    forEachEntry(L, rows, [&](int v) {
      if (!lua_istable(L, v)) return;
      std::vector<std::string> cells;
      forEachEntry(L, v, [&](int c) { cells.push_back(luaText(L, c)); });
      d.Rows.push_back(std::move(cells));
    });
  });
  readFunction(L, px, kArg, "on_select", [&](auto f) { d.OnSelectIndex = px.wrapRowCallback(std::move(f)); });
  readFunction(L, px, kArg, "on_activate",
               [&](auto f) { d.OnActivateIndex = px.wrapRowCallback(std::move(f)); });
  readFunction(L, px, kArg, "on_command",
               [&](auto f) { d.OnCommandStr = px.wrapRowCommandCallback(std::move(f)); });
  readTable(L, kArg, "node_menu", [&](int v) { d.NodeMenu = parseLuaMenuEntries(L, v); });
  readTable(L, kArg, "key_commands", [&](int v) { d.KeyCommands = parseLuaKeyCommands(L, v); });
  // Styles belong to rows by position, so entries are read by index and a nil still adds a default
  // style. With a length of 3 and entry 2 nil, the third style stays third. Unknown names also
  // keep their place.
  readTable(L, kArg, "row_styles", [&](int v) {
    size_t n = lua_objlen(L, v);
    // The table's length alone does not decide how much is allocated up front: at most 65536 slots
    // are reserved, and a longer list grows as it is read.
    d.RowStyles.reserve(std::min<size_t>(n, 1 << 16));
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L, v, static_cast<int>(std::min<size_t>(i, INT32_MAX)));
      d.RowStyles.push_back(lua_isnil(L, -1) ? term::StyleDefault : StyleByName(luaText(L, -1)).first);
      lua_pop(L, 1);
      // lua_rawgeti takes an int index, so reading stops at the largest one.
      if (i >= INT32_MAX) break;
    }
  });
  readInteger(L, kArg, "selected", d.Selected);
  readFlag(L, kArg, "loading", d.Loading);
  readText(L, kArg, "empty", d.EmptyText);
  readInteger(L, kArg, "inset", d.Inset);
  parseBoxModel(L, kArg, d);
  declare(L, px, WidgetKind::table, std::move(d));
  return 0;
}

int panelTabsWidget(lua_State* L) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  readTable(L, kArg, "items", [&](int items) {
    forEachEntry(L, items, [&](int v) {
      if (!lua_istable(L, v)) return;
      widgets::TabItem tab;
      lua_getfield(L, v, "id");
      tab.ID = luaText(L, -1);
      lua_pop(L, 1);
      // The ID serves as the label until a label field replaces it, so {id = "log"} shows "log".
      tab.Label = tab.ID;
      readText(L, v, "label", tab.Label);
      d.TabItems.push_back(std::move(tab));
    });
  });
  readText(L, kArg, "active", d.ActiveTab);
  readFunction(L, px, kArg, "on_change",
               [&](auto f) { d.OnTabChange = px.wrapStringCallback(std::move(f)); });
  parseBoxModel(L, kArg, d);
  declare(L, px, WidgetKind::tabs, std::move(d));
  return 0;
}

int panelPagerWidget(lua_State* L) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  // Unlike readNumber, this assigns even when the field is missing, so the initial values in
  // WidgetDesc do not survive for these three numbers.
  auto always = [&](const char* key, int& out) {
    lua_getfield(L, kArg, key);
    out = luaNumberInt(L, -1);
    lua_pop(L, 1);
  };
  always("offset", d.PagerOffset);
  always("limit", d.PagerLimit);
  always("total", d.PagerTotal);
  readFunction(L, px, kArg, "on_change", [&](auto f) { d.OnPage = px.wrapNumberCallback(std::move(f)); });
  parseBoxModel(L, kArg, d);
  declare(L, px, WidgetKind::pager, std::move(d));
  return 0;
}

int panelMarkdownWidget(lua_State* L) {
  PanelProxy& px = checkPanelProxy(L);
  WidgetDesc d;
  // Accepts a string or an options table. With another type, a number included, the widget is
  // declared with its default, unfilled description and no error is raised.
  if (lua_type(L, kArg) == LUA_TSTRING) {
    d.MarkdownContent = luaText(L, kArg);
  } else if (lua_istable(L, kArg)) {
    readText(L, kArg, "text", d.MarkdownContent);
    readFlag(L, kArg, "follow", d.Follow);
    withField(L, kArg, "wrap_width", [&](int v) {
      // Comparing the converted value with the original finds fractions and values out of range:
      // 80 passes, 80.5 does not. Another type counts as 0, so "80" is refused too. The error
      // comes before declare, so no widget is added.
      double n = lua_type(L, v) == LUA_TNUMBER ? lua_tonumber(L, v) : 0;
      int w = luaInteger<int>(n);
      if (w <= 0 || static_cast<double>(w) != n)
        luaL_argerror(L, kArg, "wrap_width must be a positive integer");
      d.WrapWidth = w;
    });
    readFlag(L, kArg, "full_width_dividers", d.FullWidthDividers);
    parseBoxModel(L, kArg, d);
  }
  declare(L, px, WidgetKind::markdown, std::move(d));
  return 0;
}

int panelImageWidget(lua_State* L) {
  PanelProxy& px = begin(L);
  WidgetDesc d;
  lua_getfield(L, kArg, "data");
  // The data must be a real string; a number is refused although Lua could convert it. The bytes
  // are not decoded here, so a broken image is not noticed at this point.
  if (lua_type(L, -1) != LUA_TSTRING)
    luaL_argerror(L, kArg, "image requires data (encoded PNG, JPEG or GIF bytes)");
  d.ImageData = luaText(L, -1);
  lua_pop(L, 1);
  withField(L, kArg, "fit", [&](int v) {
    // A value of another type is ignored and keeps the default, but a string has to be one of the
    // two known names, or the whole declaration fails.
    if (lua_type(L, v) != LUA_TSTRING) return;
    std::string fit = luaText(L, v);
    if (fit != "contain" && fit != "none")
      luaL_argerror(L, kArg, "image fit must be \"contain\" or \"none\"");
    d.ImageFit = std::move(fit);
  });
  readText(L, kArg, "alt", d.ImageAlt);
  readNumber(L, kArg, "height", d.ImageHeight);
  parseBoxModel(L, kArg, d);
  declare(L, px, WidgetKind::image, std::move(d));
  return 0;
}

}  // namespace zuv::plugin
