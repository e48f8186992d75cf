// The pieces creation and update of declared widgets share.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "plugin/panels/widget_state.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/input.h"
#include "widgets/markdown_view.h"
#include "widgets/pager.h"
#include "widgets/scroll_view.h"
#include "widgets/table.h"
#include "widgets/tabs.h"
#include "widgets/tree.h"

namespace zuv::plugin {

inline constexpr std::string_view kInputPrefix = " \u276F ";
inline constexpr char32_t kProgressChar = U'\u2584';

void applyBoxModel(widgets::BoxModel& b, const WidgetDesc& d);
// Frames the sides the declaration asks for with the host's border set.
void applyBoxBorders(widgets::BoxModel& b, const WidgetDesc& d, const PanelEnv& env);

void wireTreeCallbacks(widgets::TreeWidget& w, const WidgetDesc& d, const PanelEnv& env);
void wireInputCallbacks(widgets::InputWidget& w, const WidgetDesc& d, const PanelEnv& env);
// Puts a declared value into the field without reporting it back to the plugin.
void syncInputValue(widgets::InputWidget& w, const WidgetDesc& d);
void syncMarkdown(widgets::ScrollViewWidget& sv, widgets::MarkdownWidget& md, const WidgetDesc& d,
                  const PanelEnv& env);
// Everything of a table but its selection.
void syncTable(widgets::TableWidget& w, const WidgetDesc& d, const PanelEnv& env);
// Box settings and frame, not the child.
void syncBox(widgets::BoxWidget& w, const WidgetDesc& d, const PanelEnv& env);
widgets::DropdownConfig dropdownConfig(const WidgetDesc& d);
void wireDropdownMenu(widgets::DropdownWidget& w, const WidgetDesc& d, const PanelEnv& env);
widgets::TitleConfig titleConfig(const WidgetDesc& d, const PanelEnv& env);
void syncTabs(widgets::TabsWidget& w, const WidgetDesc& d);
void syncPager(widgets::PagerWidget& w, const WidgetDesc& d);

std::shared_ptr<widgets::VStackWidget> createVStackFromDescs(const std::vector<WidgetDesc>& descs,
                                                             const PanelEnv& env, ReconcileStats& stats);
std::shared_ptr<widgets::ButtonWidget> createButtonWidget(const PanelEnv& env, const WidgetDesc& d);

}  // namespace zuv::plugin
