/*
 * Writes the declarations of a new frame into widgets that already exist. updateWidget is the
 * entry: it checks the type through widgetMatchesKind, then copies fields and callbacks with the
 * helpers for that kind. Containers go through reconcileChildren to reconcileSlots, which calls
 * updateWidget again, so one call works through a whole subtree and adds to the same counts. What
 * the declaration owns is overwritten; what the user changed, such as typed text, open nodes or a
 * selection, is left alone or saved and put back. Callbacks hold copies of the declared functions,
 * so the declarations need not outlive the update.
 */
#include <algorithm>

#include "plugin/styles.h"
#include "plugin/panels/widget_internal.h"
#include "plugin/plugin.h"
#include "widgets/keyvalue.h"
#include "widgets/labels.h"

namespace zuv::plugin {

// Margins and padding only. Border flags are left as they are, so kinds that declare borders call
// applyBoxBorders as well.
void applyBoxModel(widgets::BoxModel& b, const WidgetDesc& d) {
  b.MarginTop = d.MarginTop;
  b.MarginBottom = d.MarginBottom;
  b.MarginLeft = d.MarginLeft;
  b.MarginRight = d.MarginRight;
  b.PaddingTop = d.PaddingTop;
  b.PaddingBottom = d.PaddingBottom;
  b.PaddingLeft = d.PaddingLeft;
  b.PaddingRight = d.PaddingRight;
}

// A side is on when Border or its own flag is set: Border false with BorderTop true gives the top
// line alone. The border set is assigned only when a side is on, taking the host's before the
// single-line one.
void applyBoxBorders(widgets::BoxModel& b, const WidgetDesc& d, const PanelEnv& env) {
  b.BorderTop = d.Border || d.BorderTop;
  b.BorderBottom = d.Border || d.BorderBottom;
  b.BorderLeft = d.Border || d.BorderLeft;
  b.BorderRight = d.Border || d.BorderRight;
  if (b.BorderTop || b.BorderBottom || b.BorderLeft || b.BorderRight)
    b.Borders = env.host.Borders ? *env.host.Borders : term::SingleBorderSet;
}

// Callbacks are cleared before they are set, because the widget lives on across frames and would
// otherwise keep a function the plugin no longer declares. OnCommand must be settled before OnMenu
// and OnKey are built, since both capture a copy of it.
void wireTreeCallbacks(widgets::TreeWidget& w, const WidgetDesc& d, const PanelEnv& env) {
  auto& c = w.Config;
  c.ReselectOnActivate = true;
  c.OnSelect = nullptr;
  c.OnExpand = nullptr;
  c.OnCommand = nullptr;
  if (d.OnSelect)
    c.OnSelect = [f = d.OnSelect](const widgets::TreeNodePtr& n) {
      if (n) f(*n);
    };
  if (d.OnExpand)
    c.OnExpand = [f = d.OnExpand](const widgets::TreeNodePtr& n) {
      if (n) f(*n);
    };
  if (d.OnCommand)
    c.OnCommand = [f = d.OnCommand](const std::string& cmd, const widgets::TreeNodePtr& n) {
      if (n) f(cmd, *n);
    };
  c.NodeMenu = d.NodeMenu;
  c.OnMenu = nullptr;
  if (!d.NodeMenu.empty() && env.host.ShowContextMenu) {
    c.OnMenu = [show = env.host.ShowContextMenu, cmd = c.OnCommand](
                   const std::vector<widgets::MenuEntry>& entries, const widgets::TreeNodePtr& node,
                   int64_t x, int64_t y) {
      // The node is captured as a shared pointer, so it is still alive when the choice arrives,
      // even if a newer frame has replaced the tree's items.
      show(entries, x, y, [cmd, node](const std::string& chosen) {
        if (cmd) cmd(chosen, node);
      });
    };
  }
  c.OnKey = nullptr;
  if (!d.KeyCommands.empty()) {
    c.OnKey = [keys = d.KeyCommands, cmd = c.OnCommand](const tui::KeyEvent& ev,
                                                        const widgets::TreeNodePtr& selected) {
      // Other key types, unmapped runes and a tree without OnCommand return false. A mapped rune
      // counts as handled even with no node selected, although the OnCommand wrapper then does
      // nothing.
      if (ev.key != tui::KeyRune) return false;
      auto it = keys.find(ev.Rune());
      if (it == keys.end() || !cmd) return false;
      cmd(it->second, selected);
      return true;
    };
  }
}

// OnChange and OnSubmit are replaced only when declared, unlike the tree's callbacks; a
// declaration without them leaves the installed ones in place.
void wireInputCallbacks(widgets::InputWidget& w, const WidgetDesc& d, const PanelEnv& env) {
  w.SetControlModifiers(env.host.ControlModifiers);
  auto& c = w.Config;
  c.Bordered = d.Border;
  c.Title = d.BoxTitle;
  c.Mask = d.Password;
  if (c.Bordered && env.host.Borders) w.Box.Borders = *env.host.Borders;
  c.Wrap = d.Wrap;
  c.MaxRows = d.MaxRows;
  c.MinRows = d.MinRows;
  c.Multiline = d.Multiline;
  c.Autofocus = d.Autofocus;
  if (d.OnChange) c.OnChange = d.OnChange;
  if (d.OnSubmit) {
    // The field owns this callback and calls it, so it is alive while it runs; the
    // panel keeps its widgets alive through event dispatch.
    c.OnSubmit = [submit = d.OnSubmit, clear = d.ClearOnSubmit, in = &w](const std::string& text) {
      // The plugin gets the text before the field is emptied. Clearing then reports an empty text
      // through OnChange, so a plugin sees the submit first and the change second.
      submit(text);
      if (clear) in->Clear();
    };
  }
}

// Without a declared value the text belongs to the user and stays. An equal value returns early as
// well, so a plugin that declares back what was typed does not reset the scroll position on each
// frame.
void syncInputValue(widgets::InputWidget& w, const WidgetDesc& d) {
  if (!d.InputValue || *d.InputValue == w.Text()) return;
  // OnChange is taken out while the text is set, so the plugin is not told of a value it declared
  // itself. The explicit null is needed because a moved-from std::function has an unspecified
  // state.
  auto onChange = std::move(w.Config.OnChange);
  w.Config.OnChange = nullptr;
  w.SetText(*d.InputValue);
  w.ResetScroll();
  w.Config.OnChange = std::move(onChange);
}

void syncMarkdown(widgets::ScrollViewWidget& sv, widgets::MarkdownWidget& md, const WidgetDesc& d,
                  const PanelEnv& env) {
  md.SetControlModifiers(env.host.ControlModifiers);
  // The first positive width wins: the declaration, then the host, then 80. With WrapWidth 0 and a
  // host width of 60 the result is 60.
  int64_t width = d.WrapWidth > 0                  ? d.WrapWidth
                  : env.host.MarkdownWrapWidth > 0 ? env.host.MarkdownWrapWidth
                                                   : 80;
  if (width != md.MaxWidth) md.MaxWidth = width;
  md.FullWidthDividers = d.FullWidthDividers;
  md.SetContent(d.MarkdownContent);
  sv.Follow = d.Follow;
}

// These are plain assignments, so an empty function in the declaration removes the old one. The
// selection is not touched here; updateWidget settles it afterwards.
void syncTable(widgets::TableWidget& w, const WidgetDesc& d, const PanelEnv& env) {
  auto& c = w.Config;
  c.Columns = d.Columns;
  c.Rows = d.Rows;
  c.OnSelect = d.OnSelectIndex;
  c.OnActivate = d.OnActivateIndex;
  c.OnCommand = d.OnCommandStr;
  c.NodeMenu = d.NodeMenu;
  c.KeyCommands = d.KeyCommands;
  c.RowStyles = d.RowStyles;
  c.Loading = d.Loading;
  c.EmptyText = d.EmptyText;
  c.Inset = d.Inset;
  c.OnMenu = nullptr;
  // Only the host decides whether the menu is wired; an empty NodeMenu does not prevent it, as it
  // does in wireTreeCallbacks. The choice comes back with the row's index, not with a row object.
  if (env.host.ShowContextMenu) {
    c.OnMenu = [show = env.host.ShowContextMenu, cmd = d.OnCommandStr](
                   const std::vector<widgets::MenuEntry>& entries, int64_t row, int64_t x, int64_t y) {
      show(entries, x, y, [cmd, row](const std::string& chosen) {
        if (cmd) cmd(chosen, row);
      });
    };
  }
  applyBoxModel(w.Box, d);
}

void syncBox(widgets::BoxWidget& w, const WidgetDesc& d, const PanelEnv& env) {
  applyBoxModel(w.Box, d);
  applyBoxBorders(w.Box, d, env);
  w.FixedHeight = d.FixedHeight;
  w.Title = d.BoxTitle;
  w.FixedWidth = d.FixedWidth;
}

// The config holds no OnMenu, so wireDropdownMenu has to run after UpdateConfig to connect the
// menu.
widgets::DropdownConfig dropdownConfig(const WidgetDesc& d) {
  widgets::BoxModel button;
  button.PaddingLeft = button.PaddingRight = 1;
  return {.Label = d.Label, .Entries = d.Entries, .Box = button};
}

namespace {
// A menu callback that opens the host's context menu and hands the choice to OnMenu.
std::function<void(const std::vector<widgets::MenuEntry>&, int64_t, int64_t)> menuOpener(
    const WidgetDesc& d, const PanelEnv& env) {
  // Without a host menu or without entries the result is an empty function, which must be tested
  // before it is called.
  if (!env.host.ShowContextMenu || d.Entries.empty()) return nullptr;
  return [show = env.host.ShowContextMenu, onMenu = d.OnMenu](const std::vector<widgets::MenuEntry>& entries,
                                                              int64_t x, int64_t y) {
    show(entries, x, y, [onMenu](const std::string& chosen) {
      if (onMenu) onMenu(chosen);
    });
  };
}
}  // namespace

void wireDropdownMenu(widgets::DropdownWidget& w, const WidgetDesc& d, const PanelEnv& env) {
  w.Config.OnMenu = menuOpener(d, env);
}

widgets::TitleConfig titleConfig(const WidgetDesc& d, const PanelEnv& env) {
  return {.Title = d.Text,
          .Badge = d.Badge,
          .Menu = d.Entries,
          .Icon = d.Icon,
          .Padded = d.Padded,
          .OnMenu = menuOpener(d, env)};
}

void syncTabs(widgets::TabsWidget& w, const WidgetDesc& d) {
  w.SetItems(d.TabItems);
  (void)w.PointerGestureActive();  // drops a press or drag on a tab that is gone
  // The declared tab wins, then the first tab, then an empty id when there are no tabs: with a and
  // b and none declared active, a is marked.
  std::string active = !d.ActiveTab.empty() ? d.ActiveTab : d.TabItems.empty() ? "" : d.TabItems[0].ID;
  auto markActive = [](widgets::TabsWidget& t, const std::string& id) {
    for (auto& item : t.Config.Items) item.Active = item.ID == id;
  };
  markActive(w, active);
  // The strip owns this callback and calls it, so it is alive while it runs.
  w.Config.OnTabClick = [t = &w, active, markActive, onChange = d.OnTabChange](int64_t i) {
    if (i < 0 || i >= static_cast<int64_t>(t->Config.Items.size())) return;
    std::string id = t->Config.Items[static_cast<size_t>(i)].ID;
    markActive(*t, id);
    if (onChange && id != active) onChange(id);
  };
}

void syncPager(widgets::PagerWidget& w, const WidgetDesc& d) {
  w.Config.Offset = d.PagerOffset;
  w.Config.Limit = d.PagerLimit;
  w.Config.Total = d.PagerTotal;
  w.Config.OnChange = d.OnPage;
}

namespace {

// Open nodes are remembered by ID and the selection by index. The IDs must be collected before
// SetItems replaces the nodes; an ID that is gone simply has no effect. When ten rows shrink to
// three, a selected index of 9 ends at 2.
void updateTree(widgets::TreeWidget& w, const WidgetDesc& d, const PanelEnv& env) {
  widgets::IDSet expanded;
  w.CollectExpanded(expanded);
  for (const auto& n : w.Config.Items)
    if (n && n->Expanded) expanded[n->ID] = true;
  int64_t selected = w.SelectedIndex();
  w.SetItems(d.Items);
  // The check keeps a remembered ID from opening a node that is no longer expandable.
  for (const auto& n : w.Config.Items)
    if (n && expanded.count(n->ID) && n->isExpandable()) n->Expanded = true;
  w.RestoreExpandedSilent(expanded);
  w.SetSelectedIndex(selected);
  w.Config.BadgeRight = d.BadgeRight;
  w.Config.Inset = d.Inset;
  w.SetActiveID(d.ActiveID);
  wireTreeCallbacks(w, d, env);
}

void updateButton(widgets::ButtonWidget& w, const WidgetDesc& d, const PanelEnv& env) {
  if (d.Label != w.Config.Label) {
    // Rebuilt in place: the focus manager and the parent keep referring to this object.
    auto fresh = createButtonWidget(env, d);
    // The copy below overwrites the whole widget, so the rectangle and the focus flag, which do
    // not come from the declaration, are saved first and put back.
    widgets::Rect r = w.GetRect();
    bool focused = w.IsFocused();
    w = *fresh;
    w.SetRect(r);
    w.SetFocused(focused);
  }
  // An empty OnClick keeps what is there: the earlier callback or, after a rebuild, the one the
  // fresh button came with.
  if (d.OnClick) w.Config.OnClick = d.OnClick;
  w.Disabled = d.Disabled;
  w.Config.Variant = d.Variant;
}

// Whether a scroll view holds the content a scroll view or Markdown declaration builds;
// a Markdown view met by a scroll-view declaration (or the reverse) is rebuilt.
bool scrollContentFits(const widgets::Widget* w, WidgetKind kind) {
  const auto* sv = dynamic_cast<const widgets::ScrollViewWidget*>(w);
  if (!sv) return false;
  bool markdown = dynamic_cast<const widgets::MarkdownWidget*>(sv->Child.get()) != nullptr;
  // A view holding Markdown fits a markdown declaration (true == true) and fails a scrollview one
  // (true == false); any other child gives the reverse.
  return markdown == (kind == WidgetKind::markdown);
}

// Children carry no stored keys here, so position and kind alone decide. Going from labels A, B to
// X, A, B rewrites the texts in slots 0 and 1 and builds only slot 2.
void reconcileChildren(std::vector<widgets::WidgetPtr>& children, const std::vector<WidgetDesc>& descs,
                       const PanelEnv& env, ReconcileStats& stats) {
  auto old = std::move(children);  // kept alive while the new list is built
  children = reconcileSlots(
      old, descs, env,
      [&](size_t i) { return i < old.size() && widgetMatchesKind(old[i].get(), descs[i].Kind); }, stats);
}

}  // namespace

// Null and a kind outside the cases both give false, which reconcileSlots takes as a slot to build
// anew.
bool widgetMatchesKind(const widgets::Widget* w, WidgetKind kind) {
  if (!w) return false;
  switch (kind) {
    case WidgetKind::label:
      return dynamic_cast<const widgets::LabelWidget*>(w);
    case WidgetKind::tree:
    // Both kinds use one widget type, so a child that changes from tree to list keeps its object
    // and its open nodes.
    case WidgetKind::list:
      return dynamic_cast<const widgets::TreeWidget*>(w);
    case WidgetKind::button:
      return dynamic_cast<const widgets::ButtonWidget*>(w);
    case WidgetKind::input:
      return dynamic_cast<const widgets::InputWidget*>(w);
    case WidgetKind::vstack:
      return dynamic_cast<const widgets::VStackWidget*>(w);
    case WidgetKind::box:
      return dynamic_cast<const widgets::BoxWidget*>(w);
    case WidgetKind::dropdown:
      return dynamic_cast<const widgets::DropdownWidget*>(w);
    case WidgetKind::title:
      return dynamic_cast<const widgets::TitleWidget*>(w);
    case WidgetKind::keyvalue:
      return dynamic_cast<const widgets::KeyValueListWidget*>(w);
    case WidgetKind::scrollview:
    case WidgetKind::markdown:
      return scrollContentFits(w, kind);
    case WidgetKind::hstack:
      return dynamic_cast<const widgets::HStackWidget*>(w);
    case WidgetKind::divider:
      return dynamic_cast<const widgets::DividerWidget*>(w);
    case WidgetKind::progress:
      return dynamic_cast<const widgets::ProgressWidget*>(w);
    case WidgetKind::table:
      return dynamic_cast<const widgets::TableWidget*>(w);
    case WidgetKind::checkbox:
      return dynamic_cast<const widgets::CheckboxWidget*>(w);
    case WidgetKind::image:
      return dynamic_cast<const widgets::ImageWidget*>(w);
    case WidgetKind::tabs:
      return dynamic_cast<const widgets::TabsWidget*>(w);
    case WidgetKind::pager:
      return dynamic_cast<const widgets::PagerWidget*>(w);
  }
  return false;
}

void updateWidget(widgets::Widget* w, const WidgetDesc& d, const PanelEnv& env, ReconcileStats& stats) {
  // The casts below are used without a null check, so the type has to be settled here. On a
  // mismatch the widget stays as it was.
  if (!widgetMatchesKind(w, d.Kind)) return;
  switch (d.Kind) {
    case WidgetKind::label: {
      auto& l = *static_cast<widgets::LabelWidget*>(w);
      l.Config.Text = d.Text;
      l.Config.Badge = d.Badge;
      // No declared style means the current one stays: a label styled danger in one frame keeps
      // that style when the next frame names none.
      if (!d.TextStyle.empty()) l.Config.Style = StyleByName(d.TextStyle).first;
      l.FixedWidth = d.FixedWidth;
      applyBoxModel(l.Box, d);
      applyBoxBorders(l.Box, d, env);
      return;
    }
    case WidgetKind::tree:
    case WidgetKind::list:
      updateTree(*dynamic_cast<widgets::TreeWidget*>(w), d, env);
      return;
    case WidgetKind::button:
      updateButton(*dynamic_cast<widgets::ButtonWidget*>(w), d, env);
      return;
    case WidgetKind::input: {
      auto& in = *dynamic_cast<widgets::InputWidget*>(w);
      in.Config.Placeholder = d.Placeholder;
      // The default prompt needs both an empty prefix and no border; a bordered field without a
      // prefix gets none.
      in.Config.Prefix = d.Prefix.empty() && !d.Border ? std::string(kInputPrefix) : d.Prefix;
      wireInputCallbacks(in, d, env);
      syncInputValue(in, d);
      return;
    }
    case WidgetKind::vstack: {
      auto& v = *dynamic_cast<widgets::VStackWidget*>(w);
      reconcileChildren(v.Children, d.Children, env, stats);
      v.Gap = d.Gap;
      applyBoxModel(v.Box, d);
      return;
    }
    case WidgetKind::hstack: {
      auto& h = *dynamic_cast<widgets::HStackWidget*>(w);
      reconcileChildren(h.Children, d.Children, env, stats);
      h.Gap = d.Gap;
      h.FixedHeight = d.FixedHeight;
      h.Align = d.Align;
      applyBoxModel(h.Box, d);
      return;
    }
    case WidgetKind::scrollview: {
      auto& sv = *dynamic_cast<widgets::ScrollViewWidget*>(w);
      if (auto* inner = dynamic_cast<widgets::VStackWidget*>(sv.Child.get()))
        reconcileChildren(inner->Children, d.Children, env, stats);
      sv.Follow = d.Follow;
      applyBoxModel(sv.Box, d);
      return;
    }
    case WidgetKind::box: {
      auto& b = *dynamic_cast<widgets::BoxWidget*>(w);
      syncBox(b, d, env);
      if (d.Children.empty()) return;  // a box declared without children keeps its child
      if (auto* inner = dynamic_cast<widgets::VStackWidget*>(b.Child.get())) {
        reconcileChildren(inner->Children, d.Children, env, stats);
      } else {
        // A child that is not a stack has no slots to reconcile, so it is replaced. Its pictures
        // are released first, and it counts as one release however many widgets it holds.
        auto old = std::move(b.Child);
        if (old) {
          closeImages(old.get());
          ++stats.released;
        }
        b.Child = createVStackFromDescs(d.Children, env, stats);
      }
      return;
    }
    case WidgetKind::dropdown: {
      auto& dd = *dynamic_cast<widgets::DropdownWidget*>(w);
      dd.UpdateConfig(dropdownConfig(d));
      wireDropdownMenu(dd, d, env);
      applyBoxModel(dd.Box, d);
      return;
    }
    case WidgetKind::title: {
      auto& t = *dynamic_cast<widgets::TitleWidget*>(w);
      t.UpdateConfig(titleConfig(d, env));
      applyBoxModel(t.Box, d);
      return;
    }
    case WidgetKind::keyvalue: {
      auto& kv = *dynamic_cast<widgets::KeyValueListWidget*>(w);
      kv.Entries = d.KeyValueEntries;
      kv.InvertStyles = d.KeyValueMuted;
      applyBoxModel(kv.Box, d);
      return;
    }
    case WidgetKind::divider:
      return;
    case WidgetKind::progress: {
      auto& p = *dynamic_cast<widgets::ProgressWidget*>(w);
      p.Config.Value = d.Value;
      // Zero and the empty name stand for not declared, so the bar keeps its current character and
      // style.
      if (d.Char) p.Config.Char = d.Char;
      if (!d.StyleName.empty()) p.Config.Style = StyleByName(d.StyleName).first;
      return;
    }
    case WidgetKind::table: {
      auto& t = *dynamic_cast<widgets::TableWidget*>(w);
      syncTable(t, d, env);
      // Selected counts from 1, and 0 keeps the row the widget has now. Declaring 3 for two rows
      // gives 2, then min(2, 1) = 1. With no rows the upper bound is -1, and the outer max brings
      // the index back to 0.
      int64_t sel = d.Selected > 0 ? d.Selected - 1 : t.SelectedIndex();
      t.SetSelectedIndex(
          std::max<int64_t>(0, std::min<int64_t>(sel, static_cast<int64_t>(d.Rows.size()) - 1)));
      return;
    }
    case WidgetKind::markdown: {
      auto& sv = *dynamic_cast<widgets::ScrollViewWidget*>(w);
      if (auto* md = dynamic_cast<widgets::MarkdownWidget*>(sv.Child.get())) syncMarkdown(sv, *md, d, env);
      return;
    }
    case WidgetKind::checkbox: {
      auto& c = *dynamic_cast<widgets::CheckboxWidget*>(w);
      c.Config.Label = d.Label;
      c.Config.Checked = d.Checked;
      // As with the input field, an undeclared callback leaves the installed one in place.
      if (d.OnChangeBool) c.Config.OnChange = d.OnChangeBool;
      if (!d.StyleName.empty()) c.Config.Style = StyleByName(d.StyleName).first;
      applyBoxModel(c.Box, d);
      return;
    }
    case WidgetKind::image: {
      auto& img = *dynamic_cast<widgets::ImageWidget*>(w);
      img.SetConfig(imageConfig(env, d));
      applyBoxModel(img.Box, d);
      return;
    }
    case WidgetKind::tabs: {
      auto& t = *dynamic_cast<widgets::TabsWidget*>(w);
      syncTabs(t, d);
      applyBoxModel(t.Box, d);
      return;
    }
    case WidgetKind::pager: {
      auto& p = *dynamic_cast<widgets::PagerWidget*>(w);
      syncPager(p, d);
      applyBoxModel(p.Box, d);
      return;
    }
  }
}

}  // namespace zuv::plugin
