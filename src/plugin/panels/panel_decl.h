// The declaration methods of the panel object, one per widget kind, and the shared
// readers of their option tables.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plugin/panels/widget_desc.h"
#include "widgets/button.h"
#include "widgets/table.h"

struct lua_State;

namespace zuv::plugin {

struct PanelProxy;

int panelLabelWidget(lua_State* L);
int panelTreeWidget(lua_State* L);
int panelListWidget(lua_State* L);
int panelButtonWidget(lua_State* L);
int panelInputWidget(lua_State* L);
int panelVStackWidget(lua_State* L);
int panelBoxWidget(lua_State* L);
int panelDropdownWidget(lua_State* L);
int panelTitleWidget(lua_State* L);
int panelKeyValueWidget(lua_State* L);
int panelScrollViewWidget(lua_State* L);
int panelHStackWidget(lua_State* L);
int panelDividerWidget(lua_State* L);
int panelProgressWidget(lua_State* L);
int panelTableWidget(lua_State* L);
int panelTabsWidget(lua_State* L);
int panelPagerWidget(lua_State* L);
int panelCheckboxWidget(lua_State* L);
int panelMarkdownWidget(lua_State* L);
int panelImageWidget(lua_State* L);

// Readers of the table at idx; none raises.
void parseBoxModel(lua_State* L, int idx, WidgetDesc& d);
void parseBorders(lua_State* L, int idx, WidgetDesc& d);
std::vector<widgets::MenuEntry> parseLuaMenuEntries(lua_State* L, int idx);
std::map<char32_t, std::string> parseLuaKeyCommands(lua_State* L, int idx);
std::vector<widgets::TableAction> parseLuaTableActions(lua_State* L, int idx);
// A style name (string or number); anything else and unknown names give "filled".
widgets::ButtonVariant buttonVariant(lua_State* L, int idx);
// Runs the container's render function at idx with a child proxy of parent and
// returns what it declared; an error is logged "widget builder" and what was declared
// before it is kept. Past the frame's widget limit the error goes on up.
std::vector<WidgetDesc> collectChildren(lua_State* L, PanelProxy& parent, int idx);

}  // namespace zuv::plugin
