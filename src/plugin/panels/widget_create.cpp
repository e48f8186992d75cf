/*
 * Turns declared descriptions into live widgets. createWidget counts the widget, picks a builder
 * by kind and recurses into the children of containers, so one call builds a whole subtree. Most
 * settings go through the wire, sync and config helpers that updating shares, which keeps a new
 * widget and an updated one in agreement. What belongs to creation alone, such as a table's first
 * selection, is done here after those helpers.
 */
#include <algorithm>

#include "plugin/styles.h"
#include "plugin/panels/widget_internal.h"
#include "plugin/plugin.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/keyvalue.h"
#include "widgets/labels.h"
#include "widgets/markdown_view.h"
#include "widgets/pager.h"
#include "widgets/scroll_view.h"
#include "widgets/table.h"
#include "widgets/tabs.h"
#include "widgets/tree.h"

namespace zuv::plugin {

namespace {

widgets::WidgetPtr unknownWidget() { return widgets::NewLabelWidget({.Text = "unknown widget"}); }

std::shared_ptr<widgets::LabelWidget> createLabelWidget(const PanelEnv& env, const WidgetDesc& d) {
  auto w =
      widgets::NewLabelWidget({.Text = d.Text, .Badge = d.Badge, .Style = StyleByName(d.TextStyle).first});
  w->FixedWidth = d.FixedWidth;
  applyBoxModel(w->Box, d);
  applyBoxBorders(w->Box, d, env);
  return w;
}

// Serves both trees and lists, which share one widget type.
std::shared_ptr<widgets::TreeWidget> createTreeWidget(const PanelEnv& env, const WidgetDesc& d) {
  widgets::TreeConfig c;
  c.Items = d.Items;
  // A list is flat, so an indent declared on it is ignored.
  c.Indent = d.Kind == WidgetKind::tree ? d.Indent : 0;
  c.NodeMenu = d.NodeMenu;
  c.SelectOnClick = d.SelectOnClick;
  c.TruncateLeft = d.TruncateLeft;
  c.BadgeRight = d.BadgeRight;
  c.Inset = d.Inset;
  c.ActiveID = d.ActiveID;
  auto w = widgets::NewTreeWidget(std::move(c));
  wireTreeCallbacks(*w, d, env);
  applyBoxModel(w->Box, d);
  return w;
}

std::shared_ptr<widgets::InputWidget> createInputWidget(const PanelEnv& env, const WidgetDesc& d) {
  widgets::InputConfig c;
  // An empty prefix counts as not declared, so a plugin that wants a blank one has to pass spaces.
  c.Prefix = d.Prefix.empty() ? std::string(kInputPrefix) : d.Prefix;
  c.Placeholder = d.Placeholder;
  auto w = widgets::NewInputWidget(std::move(c));
  wireInputCallbacks(*w, d, env);
  // The callbacks are already wired here, so it is up to syncInputValue to keep the initial value
  // from being reported to the plugin as a change.
  syncInputValue(*w, d);
  applyBoxModel(w->Box, d);
  return w;
}

// The caller gets the scroll view, while the declared box model goes to the markdown widget inside
// it.
std::shared_ptr<widgets::ScrollViewWidget> createMarkdownWidget(const PanelEnv& env, const WidgetDesc& d) {
  auto md = widgets::NewMarkdownWidget();
  auto sv = widgets::NewScrollViewWidget(md);
  syncMarkdown(*sv, *md, d, env);
  // The two refer to each other, so this link can be set only once both exist.
  md->SetScrollParent(sv);
  applyBoxModel(md->Box, d);
  return sv;
}

std::shared_ptr<widgets::TableWidget> createTableWidget(const PanelEnv& env, const WidgetDesc& d) {
  auto w = widgets::NewTableWidget({});
  syncTable(*w, d, env);
  // The declaration counts rows from 1 and the widget from 0; 0 or less starts on the first row.
  // With Selected = 5 and three rows, sel is 4 and is cut to 2. With no rows the upper limit is
  // -1, and the outer max brings it back to 0. The cast to a signed type is needed for that, as an
  // unsigned 0 - 1 would wrap. syncTable leaves the selection alone, so it is set here.
  int64_t sel = d.Selected > 0 ? d.Selected - 1 : 0;
  w->SetSelectedIndex(std::max<int64_t>(0, std::min<int64_t>(sel, static_cast<int64_t>(d.Rows.size()) - 1)));
  return w;
}

}  // namespace

// Builds the children in declared order. The stack itself is not counted, only what createWidget
// makes: a scroll view with three labels adds 4 to created, one for itself and three for the
// labels.
std::shared_ptr<widgets::VStackWidget> createVStackFromDescs(const std::vector<WidgetDesc>& descs,
                                                             const PanelEnv& env, ReconcileStats& stats) {
  std::vector<widgets::WidgetPtr> children;
  children.reserve(descs.size());
  for (const auto& c : descs) children.push_back(createWidget(env, c, stats));
  return widgets::NewVStackWidget(std::move(children));
}

std::shared_ptr<widgets::ButtonWidget> createButtonWidget(const PanelEnv&, const WidgetDesc& d) {
  auto w = widgets::NewButtonWidget({.Label = d.Label});
  applyBoxModel(w->Box, d);
  // Without declared horizontal padding a button gets one column on each side. PaddingXSet keeps a
  // declared 0 at 0, and the line follows applyBoxModel so that this default has the last word.
  if (!d.PaddingXSet) w->Box.PaddingLeft = w->Box.PaddingRight = 1;
  // An empty function is not assigned, so the config keeps its own default.
  if (d.OnClick) w->Config.OnClick = d.OnClick;
  w->Disabled = d.Disabled;
  w->Config.Variant = d.Variant;
  return w;
}

widgets::WidgetPtr createWidget(const PanelEnv& env, const WidgetDesc& d, ReconcileStats& stats) {
  // Counted before the kind is looked at, so an unknown widget counts as well.
  ++stats.created;
  switch (d.Kind) {
    case WidgetKind::label:
      return createLabelWidget(env, d);
    case WidgetKind::tree:
    case WidgetKind::list:
      return createTreeWidget(env, d);
    case WidgetKind::button:
      return createButtonWidget(env, d);
    case WidgetKind::input:
      return createInputWidget(env, d);
    case WidgetKind::vstack: {
      auto w = createVStackFromDescs(d.Children, env, stats);
      w->Gap = d.Gap;
      applyBoxModel(w->Box, d);
      return w;
    }
    case WidgetKind::hstack: {
      std::vector<widgets::WidgetPtr> children;
      for (const auto& c : d.Children) children.push_back(createWidget(env, c, stats));
      auto w = widgets::NewHStackWidget(std::move(children));
      w->Gap = d.Gap;
      w->FixedHeight = d.FixedHeight;
      w->Align = d.Align;
      applyBoxModel(w->Box, d);
      return w;
    }
    case WidgetKind::scrollview: {
      // The scroll view takes a single child, so the declared children are put in a stack of their
      // own.
      auto inner = createVStackFromDescs(d.Children, env, stats);
      inner->MeasureGrow = true;
      auto w = widgets::NewScrollViewWidget(inner);
      w->Follow = d.Follow;
      applyBoxModel(w->Box, d);
      return w;
    }
    case WidgetKind::box: {
      auto w = std::make_shared<widgets::BoxWidget>();
      // A box without children keeps a null Child. syncBox handles settings and frame only, so the
      // child has to be set here.
      if (!d.Children.empty()) w->Child = createVStackFromDescs(d.Children, env, stats);
      syncBox(*w, d, env);
      // Zero and negative heights both end up as 0, so a declared -3 cannot remain on the widget.
      if (d.FixedHeight <= 0) w->FixedHeight = 0;
      return w;
    }
    case WidgetKind::dropdown: {
      auto w = widgets::NewDropdownWidget(dropdownConfig(d));
      wireDropdownMenu(*w, d, env);
      applyBoxModel(w->Box, d);
      return w;
    }
    case WidgetKind::title: {
      auto w = std::make_shared<widgets::TitleWidget>();
      w->UpdateConfig(titleConfig(d, env));
      applyBoxModel(w->Box, d);
      return w;
    }
    case WidgetKind::keyvalue: {
      auto w = widgets::NewKeyValueListWidget(d.KeyValueEntries);
      w->InvertStyles = d.KeyValueMuted;
      applyBoxModel(w->Box, d);
      return w;
    }
    case WidgetKind::divider:
      return std::make_shared<widgets::DividerWidget>();
    case WidgetKind::progress: {
      auto w = std::make_shared<widgets::ProgressWidget>();
      w->Config.Value = d.Value;
      w->Config.Style = StyleByName(d.StyleName).first;
      // A Char of 0 means none was declared.
      w->Config.Char = d.Char ? d.Char : kProgressChar;
      applyBoxModel(w->Box, d);
      return w;
    }
    case WidgetKind::table:
      return createTableWidget(env, d);
    case WidgetKind::markdown:
      return createMarkdownWidget(env, d);
    case WidgetKind::checkbox: {
      widgets::CheckboxConfig c{.Label = d.Label, .Checked = d.Checked};
      // The style is replaced only when one was named; otherwise the checkbox config's own default
      // stays.
      if (!d.StyleName.empty()) c.Style = StyleByName(d.StyleName).first;
      if (d.OnChangeBool) c.OnChange = d.OnChangeBool;
      auto w = widgets::NewCheckboxWidget(std::move(c));
      applyBoxModel(w->Box, d);
      return w;
    }
    case WidgetKind::image: {
      auto w = std::make_shared<widgets::ImageWidget>();
      auto p = env.plugin.lock();
      // The widget gets a plain pointer, null when the host has no workers, so the group must
      // outlive the widget's use of it. It is set before SetConfig hands over the picture.
      w->Workers = env.host.Workers.get();
      w->SetConfig(imageConfig(env, d));
      applyBoxModel(w->Box, d);
      return w;
    }
    case WidgetKind::tabs: {
      auto w = std::make_shared<widgets::TabsWidget>();
      syncTabs(*w, d);
      applyBoxModel(w->Box, d);
      return w;
    }
    case WidgetKind::pager: {
      auto w = std::make_shared<widgets::PagerWidget>();
      syncPager(*w, d);
      applyBoxModel(w->Box, d);
      return w;
    }
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point out a new kind without a case.
  return unknownWidget();
}

}  // namespace zuv::plugin
