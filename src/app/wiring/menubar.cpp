// The drop-downs of the menu bar: opened by their commands or a click on a title,
// stepping to the neighbouring menu with Left and Right, following the pointer along
// the bar while one is open.
#include "app/shell/app.h"
#include "app/wiring/menus.h"
#include "command/command.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/root.h"

namespace zuv::app {
namespace {

constexpr int64_t kOptionsMenu = 4;

// The menu whose title spans the pointer's column on the bar's row; -1 elsewhere.
int64_t titleUnder(ui::MenuBarWidget& bar, const tui::MouseEvent& m) {
  if (!bar.Visible) return -1;
  const widgets::Rect r = bar.GetRect();
  if (m.y != r.Y) return -1;
  const int64_t col = m.x - r.X;
  const auto& spans = bar.ItemSpans();
  for (size_t i = 0; i < spans.size(); i++) {
    if (col >= spans[i].Start && col < spans[i].End) return static_cast<int64_t>(i);
  }
  return -1;
}

}  // namespace

void openMenuBarDropdown(App& app, int64_t i) {
  if (i < 0 || i >= kMenuBarMenus || !app.Root || !app.MenuBar) return;
  std::vector<ui::ContextMenuItem> rows;
  if (i == kOptionsMenu) {
    if (app.menuHooks.BuildOptionsMenu) rows = app.menuHooks.BuildOptionsMenu();
  } else {
    const auto& menus = menuTables(app).menuBarMenus;
    if (static_cast<size_t>(i) < menus.size()) rows = menus[static_cast<size_t>(i)];
  }
  auto bar = app.MenuBar;
  // The title is where it would be drawn; with the bar hidden the drop-down starts on
  // the top row.
  auto menu = prepareMenu(app, rows, bar->ItemAnchorX(i), bar->Visible ? 1 : 0);
  bar->Selected = i;

  App* a = &app;
  std::weak_ptr<ui::ContextMenuWidget> weak = menu;
  std::weak_ptr<ui::MenuBarWidget> weakBar = bar;
  auto unselect = [weakBar] {
    if (auto b = weakBar.lock()) b->Selected = -1;
  };
  menu->OnExec = [a, weak, unselect](const std::string& id) {
    popMenu(*a, weak);
    unselect();
    // Before the command, so it acts on what had the focus before the menu.
    a->restoreMenuFocus();
    if (a->Reg) a->Reg->Execute(id);
  };
  menu->OnDismiss = [a, weak, unselect] {
    popMenu(*a, weak);
    unselect();
    a->restoreMenuFocus();
  };
  menu->OnNavigate = [a, weak, i](int step) {
    popMenu(*a, weak);
    openMenuBarDropdown(*a, (i + step + kMenuBarMenus) % kMenuBarMenus);
  };
  menu->OnMouseOutside = [a, weak, weakBar, i](const tui::MouseEvent& m) {
    auto b = weakBar.lock();
    if (!b) return;
    const int64_t j = titleUnder(*b, m);
    if (j < 0 || j == i) return;
    popMenu(*a, weak);
    openMenuBarDropdown(*a, j);
  };
  pushMenu(app, menu);
}

}  // namespace zuv::app
