// A right-click goes to the menu of the screen region under the pointer rather than
// through the widget tree; the editor's own menu carries the plugins' entries.
#include <map>

#include "app/shell/app.h"
#include "app/wiring/menu_rows.h"
#include "app/wiring/menus.h"
#include "command/command.h"
#include "ui/commitview/commit_detail.h"
#include "ui/group/editor_group.h"
#include "ui/group/tab_strip.h"
#include "ui/panels/content.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"

namespace zuv::app {
namespace {

tui::Event secondaryPress(int64_t x, int64_t y) {
  return tui::MouseEvent{static_cast<int>(x), static_cast<int>(y), tui::ButtonSecondary, tui::ModNone};
}

bool handled(widgets::EventResult r) { return r != widgets::EventNotHandled; }

// True when the click fell in the sidebar (whatever came of it).
bool sidebarClick(App& app, int64_t x, int64_t y) {
  auto& sb = app.Sidebar;
  auto& split = *app.SplitPanel;
  if (!sb || !sb->Visible || !split.ShowLeft) return false;
  if (x >= split.DividerScreenX()) return false;
  // The sidebar's tab strip has no menu of its own here.
  if (y <= sb->GetRect().Y + 1) return true;
  widgets::WidgetPtr panel = sb->ActivePanel.empty() ? nullptr : sb->PanelWidget(sb->ActivePanel);
  if (!panel) return true;
  bool took = handled(panel->HandleEvent(secondaryPress(x, y)));
  // The real release goes to the menu the press opened: the panel gets its own, or it
  // would take its next press for the same button still held.
  panel->HandleEvent(tui::MouseEvent{static_cast<int>(x), static_cast<int>(y), tui::ButtonNone, tui::ModNone});
  if (took) return true;
  if (sb->ActivePanel == "changes" && app.menuHooks.ShowChangesContextMenu) app.menuHooks.ShowChangesContextMenu(x, y);
  return true;
}

bool bottomShown(App& app) { return app.ContentSplit && app.ContentSplit->ShowBottom && app.BottomPanel; }

bool terminalActive(App& app) { return bottomShown(app) && app.BottomPanel->ActivePanel == "terminal"; }

// The terminal list's own tab menu, when the point is on one of its tabs.
bool terminalTabBarClick(App& app, int64_t x, int64_t y) {
  if (!terminalActive(app) || app.Terminals.empty() || !app.TerminalPanel) return false;
  auto& bar = *app.TerminalPanel->TabBar;
  return bar.GetRect().Contains(x, y) && handled(bar.HandleEvent(secondaryPress(x, y)));
}

}  // namespace

void handleRightClick(App& app, int64_t x, int64_t y) {
  if (!app.Root || !app.SplitPanel || !app.EditorGroup) return;
  const widgets::Rect split = app.SplitPanel->GetRect();
  if (y < split.Y || y >= split.Y + split.H) return;
  if (sidebarClick(app, x, y)) return;

  if (terminalTabBarClick(app, x, y)) return;

  if (auto bar = app.EditorGroup->TabBar) {
    const widgets::Rect r = bar->GetRect();
    if (r.H > 0 && y >= r.Y && y < r.Y + r.H) {
      // Its right-click callback opens the tab's menu.
      bar->HandleEvent(secondaryPress(x, y));
      return;
    }
  }

  if (bottomShown(app)) {
    const int64_t divider = app.ContentSplit->DividerScreenY();
    if (divider >= 0 && divider < y) {
      if (app.BottomPanel->ActivePanel != "terminal") return;
      // Focus first, so the menu gives it back to the terminal and Copy and Paste act there.
      if (app.TerminalPanel) app.Root->SetFocus(app.TerminalPanel);
      openContextMenu(app, menuTables(app).terminalContextMenu, x, y);
      return;
    }
  }

  auto& g = *app.EditorGroup;
  auto* tab = g.activeTab();
  widgets::WidgetPtr content = tab ? tab->Content : nullptr;
  if (content && dynamic_cast<ui::TextSelectionContent*>(content.get())) {
    if (handled(content->HandleEvent(secondaryPress(x, y)))) return;
    openContextMenu(app, menuTables(app).textContentContextMenu, x, y);
    return;
  }
  if (content && dynamic_cast<ui::CommitDetailWidget*>(content.get())) {
    openContextMenu(app, app.withActiveDiffViewMenu(menuTables(app).commitDetailContextMenu), x, y);
    return;
  }
  if (g.ActiveDiffModeSurface() || g.ActiveDiffContextSurface()) {
    openContextMenu(app, app.withActiveDiffViewMenu(menuTables(app).diffContextMenu), x, y);
    return;
  }
  openEditorContextMenu(app, x, y);
}

void openEditorContextMenu(App& app, int64_t x, int64_t y) {
  if (!app.Root) return;
  ui::PositionResult pos = app.EditorGroup ? app.EditorGroup->PositionAt(x, y) : ui::PositionResult{};
  std::vector<ui::ContextMenuItem> rows = menuTables(app).editorContextMenu;
  // Lives as long as this menu; the next right-click builds its own.
  auto actions = std::make_shared<std::map<std::string, std::function<void()>>>();
  if (pos.OK && app.menuHooks.editorContextMenuEntries) {
    for (const auto& entries : app.menuHooks.editorContextMenuEntries(pos.Line + 1, pos.Col + 1, pos.Word)) {
      if (entries.empty()) continue;
      rows.push_back(menuSeparator());
      for (const auto& e : entries) {
        if (e.Separator) {
          rows.push_back(menuSeparator());
          continue;
        }
        std::string id = "__plugin_ctx_" + std::to_string(actions->size());
        ui::ContextMenuItem row;
        row.Label = e.Label;
        row.Command = id;
        rows.push_back(std::move(row));
        (*actions)[id] = e.OnSelect;
      }
    }
  }
  auto menu = prepareMenu(app, rows, x, y);
  App* a = &app;
  std::weak_ptr<ui::ContextMenuWidget> weak = menu;
  menu->OnExec = [a, weak, actions](const std::string& id) {
    popMenu(*a, weak);
    a->restoreMenuFocus();
    if (auto it = actions->find(id); it != actions->end()) {
      if (auto fn = it->second) fn();
      return;
    }
    if (a->Reg) a->Reg->Execute(id);
  };
  menu->OnDismiss = [a, weak] {
    popMenu(*a, weak);
    a->restoreMenuFocus();
  };
  pushMenu(app, menu);
}

}  // namespace zuv::app
