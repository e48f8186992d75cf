// The shared opening procedure of every pop-up menu and the return of the focus.
#include "app/shell/app.h"
#include "app/wiring/menus.h"
#include "command/command.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"

namespace zuv::app {

// Works on a copy and recurses into submenus. A registered, non-empty shortcut replaces the row's
// own text; an unknown command or one without a shortcut leaves that text as it was.
std::vector<ui::ContextMenuItem> resolveShortcuts(const command::Registry& reg,
                                                  const std::vector<ui::ContextMenuItem>& rows) {
  std::vector<ui::ContextMenuItem> out = rows;
  for (auto& row : out) {
    // This must come before the check for an empty command, since submenu parents usually have
    // none and would otherwise be skipped along with their children.
    if (!row.Submenu.empty()) row.Submenu = resolveShortcuts(reg, row.Submenu);
    if (row.Command.empty()) continue;
    auto [cmd, ok] = reg.Get(row.Command);
    if (ok && !cmd.Shortcut.empty()) row.Shortcut = cmd.Shortcut;
  }
  return out;
}

// Zero also stands for "nothing usable" and for an empty list, so the result alone does not prove
// that the row can be chosen.
int64_t firstUsableRow(const std::vector<ui::ContextMenuItem>& rows) {
  for (size_t i = 0; i < rows.size(); i++) {
    if (!rows[i].IsSep && !rows[i].Disabled) return static_cast<int64_t>(i);
  }
  return 0;
}

std::shared_ptr<ui::ContextMenuWidget> prepareMenu(App& app, const std::vector<ui::ContextMenuItem>& rows,
                                                   int64_t x, int64_t y) {
  // Moving from one menu to another keeps what the first one remembered.
  if (app.Root && !dynamic_cast<ui::ContextMenuWidget*>(app.Root->Focused.get())) {
    // Remembered weakly, so an open menu does not keep a closed widget alive.
    app.menuReturnFocus = app.Root->Focused;
  }
  auto menu = std::make_shared<ui::ContextMenuWidget>();
  menu->Items = app.Reg ? resolveShortcuts(*app.Reg, rows) : rows;
  menu->Selected = firstUsableRow(menu->Items);
  menu->AnchorX = x;
  menu->AnchorY = y;
  menu->Borders = app.Borders;
  menu->Icons = app.Settings.Appearance.Icons;
  menu->firstEvent = true;
  return menu;
}

void pushMenu(App& app, const std::shared_ptr<ui::ContextMenuWidget>& menu) {
  if (!app.Root) return;
  app.Root->PushOverlay(ui::Overlay{menu, true});
  app.Root->SetFocus(menu);
}

void popMenu(App& app, const std::weak_ptr<ui::ContextMenuWidget>& menu) {
  // Removes this particular menu rather than the topmost overlay, so other open menus stay where
  // they are.
  auto m = menu.lock();
  if (m && app.Root) app.Root->RemoveOverlay(m.get());
}

void openContextMenu(App& app, const std::vector<ui::ContextMenuItem>& rows, int64_t x, int64_t y) {
  if (!app.Root) return;
  auto menu = prepareMenu(app, rows, x, y);
  App* a = &app;
  // The menu owns the callbacks below; a strong pointer captured in them would form a cycle and
  // the menu would never be freed.
  std::weak_ptr<ui::ContextMenuWidget> weak = menu;
  menu->OnExec = [a, weak](const std::string& id) {
    // The menu closes and the focus returns before the command runs, so the command acts on the
    // widget that was focused earlier.
    popMenu(*a, weak);
    a->restoreMenuFocus();
    if (a->Reg) a->Reg->Execute(id);
    // After the command, so an explorer command still sees the row the menu was for.
    a->ExplorerContextNode.reset();
  };
  menu->OnDismiss = [a, weak] {
    a->ExplorerContextNode.reset();
    popMenu(*a, weak);
    a->restoreMenuFocus();
  };
  pushMenu(app, menu);
}

void App::restoreMenuFocus() {
  widgets::WidgetPtr w = menuReturnFocus.lock();
  // The memory is used once. If the widget has since been destroyed, the editor group takes the
  // focus.
  menuReturnFocus.reset();
  if (!Root) return;
  if (w) {
    Root->SetFocus(w);
  } else if (EditorGroup) {
    Root->SetFocus(EditorGroup);
  }
}

}  // namespace zuv::app
