/*
 * Places plugin panels in the window and takes them out again. The wiring functions store
 * callbacks in the plugin and in the shared panel host, and calls from the plugin side come back
 * through these to the functions here. Sidebar and bottom entries hold a panel inside a
 * WidgetAdapter, while editor tabs hold it directly, so the two are searched in different ways. A
 * surface is matched to its plugin by the panel's owner or by the panel id. The callbacks keep a
 * plain App pointer, so the App must outlive them.
 */
#include "app/plugins/surfaces.h"

#include "app/plugins/bridge.h"
#include "app/shell/app.h"
#include "app/shell/dialogs.h"
#include "app/wiring/menus.h"
#include "base/log.h"
#include "command/command.h"
#include "plugin/manager.h"
#include "plugin/panels/panel_widget.h"
#include "plugin/plugin.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/contextmenu_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/dialog.h"

namespace zuv::app {
namespace {

// The plugin drawer's panel as the shell keeps it.
class drawerPanel : public DrawerPanel {
 public:
  explicit drawerPanel(std::shared_ptr<plugin::PluginPanelWidget> p) : panel(std::move(p)) {}
  void Close() override { panel->Close(); }
  // Kept reachable so that closePluginDrawerAndTabs can cast back to this type and ask whose panel
  // the drawer shows.
  std::shared_ptr<plugin::PluginPanelWidget> panel;
};

// Null panels and panels without an owner give false, so callers can pass the result of a
// dynamic_cast straight in.
bool ownedBy(const plugin::PluginPanelWidget* panel, const std::string& name) {
  return panel && panel->Owner() && panel->Owner()->Name == name;
}

// The plugin panel a tabbed-panel entry shows through its adapter, or null.
plugin::PluginPanelWidget* adaptedPanel(const widgets::WidgetPtr& w) {
  auto* a = dynamic_cast<ui::WidgetAdapter*>(w.get());
  return a ? dynamic_cast<plugin::PluginPanelWidget*>(a->Inner().get()) : nullptr;
}

// The shared bridge state is created on first use, so callers always get a slot; an empty optional
// means that no plugin dialog is open.
std::optional<PluginDialogState>& dialogState(App& a) {
  if (!a.pluginHooks.state) a.pluginHooks.state = std::make_shared<PluginBridgeState>();
  return a.pluginHooks.state->pluginDialog;
}

// The first editor tab showing a panel of the plugin under key: its index (-1 when
// none) and panel.
std::pair<int, plugin::PluginPanelWidget*> pluginTab(App& a, const std::string& name, const std::string& key) {
  // Both owner and key must match, as two plugins may pick the same key. The index holds only
  // until the tab list changes.
  if (!a.EditorGroup) return {-1, nullptr};
  auto& tabs = a.EditorGroup->tabs;
  for (size_t i = 0; i < tabs.size(); i++) {
    auto* panel = dynamic_cast<plugin::PluginPanelWidget*>(tabs[i].Content.get());
    if (ownedBy(panel, name) && tabs[i].PluginKey == key) return {static_cast<int>(i), panel};
  }
  return {-1, nullptr};
}

void replaceStalePluginPanel(App& a, ui::TabbedPanel& tp, const std::string& id,
                             const std::shared_ptr<plugin::PluginPanelWidget>& w) {
  auto old = tp.PanelWidget(id);
  auto* adapter = dynamic_cast<ui::WidgetAdapter*>(old.get());
  // Syncing the same panel again stops here, so a repeated sync neither closes the panel nor
  // disturbs the focus.
  if (!adapter || adapter->Inner() == w) return;
  closePluginPanel(old);
  auto fresh = ui::NewWidgetAdapter(w);
  tp.ReplacePanelWidget(id, fresh);
  // Root's focus refers to the adapter and not to the panel inside it, so it has to be moved to
  // the new adapter or it would stay on the replaced one.
  if (a.Root && a.Root->Focused == old) a.Root->SetFocus(fresh);
}

void openDrawer(App& a, std::shared_ptr<plugin::PluginPanelWidget> panel, int64_t width, int64_t minWidth,
                const std::string& side) {
  if (!panel || !a.Root) return;
  a.ClosePluginDrawer();
  widgets::DrawerConfig c;
  // Zero and negative sizes mean the default: a width of 0 becomes 40 and a minimum of -5 becomes
  // 20.
  c.Width = width > 0 ? width : 40;
  c.MinWidth = minWidth > 0 ? minWidth : 20;
  c.Side = side;
  c.Borders = a.Borders;
  auto drawer = widgets::NewDrawerWidget(c);
  drawer->SetContent(panel);
  auto adapter = a.ShowDrawer(drawer);
  a.pluginDrawer = adapter;
  a.pluginDrawerPanel = std::make_shared<drawerPanel>(panel);
  App* ap = &a;
  // The callback is stored in the drawer, which the adapter wraps; a strong reference to the
  // adapter would keep both alive in a ring.
  std::weak_ptr<ui::WidgetAdapter> wa = adapter;
  std::weak_ptr<plugin::PluginPanelWidget> wp = panel;
  drawer->Config.OnDismiss = [ap, wa, wp] {
    auto ad = wa.lock();
    widgets::WidgetPtr back = ad && ap->Root ? ap->Root->RemoveOverlay(ad.get()) : nullptr;
    // Cleared only if the app still records this drawer, so a late dismissal cannot wipe the
    // record of a newer one.
    if (ad && ap->pluginDrawer == ad) {
      ap->pluginDrawer.reset();
      ap->pluginDrawerPanel.reset();
    }
    if (auto p = wp.lock()) p->Close();
    ap->restoreFocus(back);
  };
}

// Returns false and changes nothing when there is no root, the widget is not a plugin dialog with
// a panel, or any overlay is already up. The caller's onClose is then never called.
bool openDialog(App& a, const std::shared_ptr<widgets::Widget>& dialog, std::function<void()> onClose) {
  auto* pd = dynamic_cast<plugin::PluginDialogWidget*>(dialog.get());
  if (!a.Root || !pd || !pd->Panel || a.Root->HasOverlay()) return false;
  std::string owner = pd->Panel->Owner() ? pd->Panel->Owner()->Name : std::string();
  auto adapter = ui::NewWidgetAdapter(dialog);
  App* ap = &a;
  // The owner's name is captured by value, so a dismissal can match the slot without going back to
  // the panel.
  pd->OnDismiss = [ap, owner] { closePluginDialog(*ap, owner, true); };
  // Filled before ShowDialog, because Focused must be read while it still names the widget that
  // had the focus before the dialog.
  dialogState(a) = PluginDialogState{owner, adapter, pd->Panel, a.Root->Focused, std::move(onClose)};
  a.ShowDialog(adapter);
  pd->Panel->FocusAutofocusInput();
  return true;
}

void showContextMenu(App& a, const std::vector<widgets::MenuEntry>& entries, int64_t x, int64_t y,
                     std::function<void(const std::string&)> onChoose) {
  auto menu = prepareMenu(a, menuEntryRows(entries), x, y);
  App* ap = &a;
  // Both callbacks live in the menu itself, so a strong reference here would keep the menu from
  // ever being freed.
  std::weak_ptr<ui::ContextMenuWidget> wm = menu;
  menu->OnExec = [ap, wm, onChoose](const std::string& command) {
    // The menu is popped and the focus put back before the choice is reported, so that whatever
    // onChoose focuses or opens is not undone afterwards.
    popMenu(*ap, wm);
    ap->restoreMenuFocus();
    if (onChoose) onChoose(command);
  };
  // Dismissing the menu does not call onChoose.
  menu->OnDismiss = [ap, wm] {
    popMenu(*ap, wm);
    ap->restoreMenuFocus();
  };
  pushMenu(a, menu);
}

}  // namespace

std::string pluginPanelID(const std::string& name) { return "plugin." + name; }

std::vector<ui::ContextMenuItem> menuEntryRows(const std::vector<widgets::MenuEntry>& entries) {
  std::vector<ui::ContextMenuItem> rows;
  for (const auto& e : entries) {
    ui::ContextMenuItem r;
    r.Label = e.Label;
    r.Command = e.Command;
    r.IsSep = e.Separator;
    // 0 means no check column, 1 unchecked and 2 checked. An entry with Checked set to false gives
    // 1, one without a check state gives 0, and a separator gives 0 whatever it carries.
    r.Checked = e.Separator || !e.Checked ? 0 : (*e.Checked ? 2 : 1);
    rows.push_back(std::move(r));
  }
  return rows;
}

// One host serves all plugins, so no plugin name can be captured here: opening takes the owner
// from the dialog's panel, and closing is told it by the caller.
void wirePanelHost(App& a, plugin::PanelHost& host) {
  App* ap = &a;
  host.OpenDialog = [ap](std::shared_ptr<widgets::Widget> dialog, std::function<void()> onClose) {
    return openDialog(*ap, dialog, std::move(onClose));
  };
  host.CloseDialog = [ap](const std::string& owner) { closePluginDialog(*ap, owner, true); };
  host.ShowContextMenu = [ap](const std::vector<widgets::MenuEntry>& entries, int64_t x, int64_t y,
                              std::function<void(const std::string&)> onChoose) {
    showContextMenu(*ap, entries, x, y, std::move(onChoose));
  };
}

void closePluginPanel(const widgets::WidgetPtr& w) {
  if (auto* p = adaptedPanel(w)) p->Close();
}

// Brings one tab in line with w: null removes the tab, a known id gets its widget swapped if it
// differs, and an unknown id is added. The title is used only when adding, so an existing tab
// keeps its old one.
void syncPluginPanel(App& a, ui::TabbedPanel& tp, const std::string& id, const std::string& title,
                     const std::shared_ptr<plugin::PluginPanelWidget>& w) {
  if (!w) {
    if (!tp.HasPanel(id)) return;
    // Closing comes first, since the panel can no longer be looked up by id once its entry is
    // removed.
    closePluginPanel(tp.PanelWidget(id));
    tp.RemovePanel(id);
    return;
  }
  if (tp.HasPanel(id)) {
    replaceStalePluginPanel(a, tp, id, w);
    return;
  }
  tp.AddPanel(id, title, ui::NewWidgetAdapter(w));
}

// The nerd-font icon is used only when the setting asks for it and the panel supplies one;
// otherwise the plain icon is set.
void ApplyPluginPanelIcons(App& a) {
  if (!a.PluginManager || !a.Sidebar) return;
  bool nerd = a.Settings.Appearance.Icons == "nerd-font";
  for (const auto& r : a.PluginManager->SidebarPanels)
    a.Sidebar->SetPanelIcon(r.ID, nerd && !r.IconNerd.empty() ? r.IconNerd : r.IconPlain);
}

// The manager's registrations decide what is shown. A plugin with no registration for a strip
// passes a null widget on, which makes syncPluginPanel take its tab away.
void syncPluginPanels(App& a, const plugin::Plugin& p) {
  if (!a.PluginManager) return;
  std::string id = pluginPanelID(p.Name);
  ApplyPluginPanelIcons(a);
  if (a.Sidebar) {
    const plugin::SidebarRegistration* found = nullptr;
    for (const auto& r : a.PluginManager->SidebarPanels)
      if (r.ID == id) {
        found = &r;
        break;
      }
    syncPluginPanel(a, *a.Sidebar, id, found ? found->Title : "", found ? found->Widget : nullptr);
  }
  if (a.BottomPanel) {
    const plugin::BottomRegistration* found = nullptr;
    for (const auto& r : a.PluginManager->BottomPanels)
      if (r.ID == id) {
        found = &r;
        break;
      }
    syncPluginPanel(a, *a.BottomPanel, id, found ? found->Title : "", found ? found->Widget : nullptr);
  }
}

// Fails if the plugin has no panel in that area; any area other than "sidebar" means the bottom
// panel. True means the panel was shown, and focused if that was asked for. False means it was
// only flagged, or was shown but could not take the focus.
base::Result<bool> ShowPluginPanel(App& a, const std::string& name, const std::string& area, bool focus) {
  std::string id = pluginPanelID(name);
  bool sidebar = area == "sidebar";
  ui::TabbedPanel* tp = sidebar ? static_cast<ui::TabbedPanel*>(a.Sidebar.get()) : a.BottomPanel.get();
  if (!tp || !tp->HasPanel(id)) return base::Errorf("plugin {} has no {} panel", name, area);
  bool visible = sidebar ? a.Sidebar->Visible : (a.ContentSplit && a.ContentSplit->ShowBottom);
  if (!focus && visible && tp->ActivePanel != id) {
    // The user is working in the shown panel: only mark ours.
    auto shown = tp->ActiveWidget();
    // For example, while the user types in another bottom tab, a request without focus only flags
    // this one. With the focus in the editor the same request switches the tab.
    if (a.Root && shown && a.Root->Focused == shown) {
      tp->FlagPanel(id);
      return false;
    }
  }
  tp->SetActivePanel(id);
  if (sidebar) {
    if (!a.Sidebar->Visible) a.ShowSidebar();
  } else if (a.ContentSplit) {
    a.ContentSplit->ShowBottom = true;
  }
  if (!focus) return true;
  // The tab is already active at this point; a modal overlay only keeps the focus from moving to
  // it.
  if (!a.Root || a.Root->HasModalOverlay()) return false;
  auto w = tp->PanelWidget(id);
  a.Root->SetFocus(w);
  a.Root->ClaimFocus();
  if (auto* panel = adaptedPanel(w)) panel->FocusAutofocusInput();
  return true;
}

void closePluginDialog(App& a, const std::string& owner, bool restore) {
  auto& slot = dialogState(a);
  // A name that does not match leaves the dialog alone, and a second close finds the slot empty,
  // so repeated calls do no harm.
  if (!slot || slot->owner != owner) return;
  // The state is moved out and the slot emptied before other code runs. A nested call from Close
  // or onClose then finds nothing to close, and onClose may open a new dialog without its state
  // being wiped here.
  PluginDialogState d = std::move(*slot);
  slot.reset();
  // Read before the overlay is removed, as the removal may itself change the focus.
  bool held = a.Root && a.Root->Focused == d.widget;
  if (a.Root) a.Root->RemoveOverlay(d.widget.get());
  if (d.panel) d.panel->Close();
  // Focus moves only if the dialog held it. The earlier widget is held weakly, so null is passed
  // if it has gone, just as when restore is false.
  if (held) a.restoreFocus(restore ? d.previous.lock() : nullptr);
  // Skipped when restore is false, which is how closePluginDrawerAndTabs calls this, so a plugin
  // being removed gets no callback.
  if (restore && d.onClose) d.onClose();
}

void closePluginDrawerAndTabs(App& a, const std::string& name) {
  closePluginDialog(a, name, false);
  if (auto* d = dynamic_cast<drawerPanel*>(a.pluginDrawerPanel.get()); d && ownedBy(d->panel.get(), name))
    a.ClosePluginDrawer();
  if (!a.EditorGroup) return;
  // Keys are gathered first because closing a tab changes the list being walked.
  std::vector<std::string> keys;
  for (const auto& t : a.EditorGroup->tabs) {
    if (!ownedBy(dynamic_cast<plugin::PluginPanelWidget*>(t.Content.get()), name)) continue;
    if (a.fileHandlerTabs.count(t.FilePath)) continue;
    keys.push_back(t.PluginKey);
  }
  for (const auto& k : keys) a.EditorGroup->ClosePluginTab(k);
}

void RemovePluginPanels(App& a, const std::string& name) {
  std::string id = pluginPanelID(name);
  for (ui::TabbedPanel* tp : {static_cast<ui::TabbedPanel*>(a.Sidebar.get()),
                              static_cast<ui::TabbedPanel*>(a.BottomPanel.get())}) {
    if (!tp || !tp->HasPanel(id)) continue;
    closePluginPanel(tp->PanelWidget(id));
    tp->RemovePanel(id);
  }
  closePluginDrawerAndTabs(a, name);
}

// True means that the tab exists and was switched to, even if a modal overlay kept the focus
// elsewhere.
bool switchToPluginTab(App& a, const std::string& name, const std::string& key, bool focus) {
  auto [idx, panel] = pluginTab(a, name, key);
  if (idx < 0) return false;
  a.EditorGroup->SwitchTab(idx);
  if (focus && a.Root && !a.Root->HasModalOverlay()) {
    // The editor group takes the focus rather than the panel, since the panel is the content of
    // one of its tabs.
    a.Root->SetFocus(a.EditorGroup);
    a.Root->ClaimFocus();
    panel->FocusAutofocusInput();
  }
  return true;
}

bool closePluginTab(App& a, const std::string& name, const std::string& key) {
  if (pluginTab(a, name, key).first < 0) return false;
  // An index from pluginTab also proves that EditorGroup is set, so it is not checked again.
  return a.EditorGroup->ClosePluginTab(key);
}

void installSurfaceHooks(App& a) {
  App* ap = &a;
  a.settingsHooks.ApplyPluginPanelIcons = [ap] { ApplyPluginPanelIcons(*ap); };
  // The plugin is looked up on each call, so the menu follows the current plugin list; an id that
  // matches no plugin gives an empty menu.
  a.viewHooks.pluginSidebarMenuEntries = [ap](const std::string& panelID) {
    std::vector<widgets::MenuEntry> out;
    if (!ap->PluginManager) return out;
    for (const auto& p : ap->PluginManager->Plugins()) {
      if (pluginPanelID(p->Name) != panelID) continue;
      for (const auto& m : p->SidebarMenuEntries) out.push_back({m.Label, m.Command, m.Separator, m.Checked});
      break;
    }
    return out;
  };
}

void registerSidebarMenuCommands(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  if (!a.Reg || !p->sidebarMenuFunc) return;
  // The registry keeps the handlers, so they hold the plugin weakly and do not keep it alive after
  // its removal.
  std::weak_ptr<plugin::Plugin> w = p;
  auto& st = bridgeState(a);
  // Names the plugin for as long as its commands are being registered. It is cleared after the
  // loop, so a return added in between would leave the name set for later registrations.
  st.registeringPlugin = p->Name;
  for (const auto& m : p->SidebarMenuEntries) {
    if (m.Separator || m.Command.empty()) continue;
    // A clash with a built-in command drops that entry alone; the remaining ones are still
    // registered.
    if (a.pluginHooks.state && a.pluginHooks.state->builtinCommands.count(m.Command)) {
      base::LogWarn("plugin command refused", {{"plugin", p->Name}, {"command", m.Command}});
      continue;
    }
    command::Command cmd;
    cmd.ID = m.Command;
    cmd.Title = m.Label;
    // One Lua function serves all the entries and is told the chosen command's id. The call does
    // nothing once the plugin is gone or no longer loaded.
    cmd.Handler = [w, id = m.Command] {
      auto q = w.lock();
      if (q && q->sidebarMenuFunc && q->Loaded()) (void)q->CallLuaFunc(q->sidebarMenuFunc, {id});
    };
    a.Reg->Register(std::move(cmd));
  }
  st.registeringPlugin.clear();
}

void wirePluginSurfaces(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  App* ap = &a;
  // The name is copied because these callbacks are stored in the plugin itself; capturing the
  // shared pointer would keep the plugin alive for good.
  std::string name = p->Name;
  p->ShowPanel = [ap, name](const std::string& area, bool focus) { return ShowPluginPanel(*ap, name, area, focus); };
  p->OpenDrawer = [ap](std::shared_ptr<plugin::PluginPanelWidget> panel, int64_t width, int64_t minWidth,
                       const std::string& side) { openDrawer(*ap, std::move(panel), width, minWidth, side); };
  p->CloseDrawer = [ap] { ap->ClosePluginDrawer(); };
  p->OpenTab = [ap](const std::string& key, const std::string& title,
                    std::shared_ptr<plugin::PluginPanelWidget> panel) {
    // A null panel or a missing editor group is passed over without an error.
    if (ap->EditorGroup && panel) ap->EditorGroup->OpenPluginTab(key, title, std::move(panel));
  };
  p->FocusTab = [ap, name](const std::string& key, bool focus) { return switchToPluginTab(*ap, name, key, focus); };
  p->CloseTab = [ap, name](const std::string& key) { return closePluginTab(*ap, name, key); };
}

}  // namespace zuv::app
