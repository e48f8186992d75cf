// The display modes of the active diff or commit view as check rows of a menu.
#include "app/shell/app.h"
#include "app/wiring/menu_rows.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/contextmenu_widget.h"

namespace zuv::app {

// Builds up to three blocks, each depending on what the active view offers. A view with both
// surfaces gives seven rows: two modes, a separator, two context rows, a separator and wrap.
// Without an editor group or either surface the list is empty, which the two functions below rely
// on.
std::vector<ui::ContextMenuItem> App::BuildActiveDiffViewMenu() {
  std::vector<ui::ContextMenuItem> rows;
  if (!EditorGroup) return rows;
  auto m = EditorGroup->ActiveDiffModeSurface();
  auto c = EditorGroup->ActiveDiffContextSurface();
  if (m) {
    rows.push_back(menuCheckRow("menu.split", "diff.splitView", m->Mode() == ui::DiffMode::Split));
    rows.push_back(menuCheckRow("menu.unified", "diff.unifiedView", m->Mode() == ui::DiffMode::Unified));
  }
  if (c) {
    // The context rows may come first when the view has no mode surface, and the menu must not
    // begin with a separator then.
    if (!rows.empty()) rows.push_back(menuSeparator());
    rows.push_back(menuCheckRow("menu.changesOnly", "diff.changesOnlyView",
                                c->ContextMode() == ui::DiffContextMode::Compact));
    rows.push_back(
        menuCheckRow("menu.fullFile", "diff.fullFileView", c->ContextMode() == ui::DiffContextMode::Full));
  }
  if (m) {
    // No check is needed here, since the same condition has already added the split and unified
    // rows.
    rows.push_back(menuSeparator());
    rows.push_back(menuCheckRow("menu.wrapLines", "diff.toggleWrap", m->WrapMode() == ui::DiffWrapMode::On));
  }
  return rows;
}

std::vector<ui::ContextMenuItem> App::withActiveDiffViewMenu(const std::vector<ui::ContextMenuItem>& rows) {
  std::vector<ui::ContextMenuItem> extra = BuildActiveDiffViewMenu();
  // Returning early avoids a separator with nothing after it.
  if (extra.empty()) return rows;
  std::vector<ui::ContextMenuItem> out = rows;
  out.push_back(menuSeparator());
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// Adds just two rows, a separator and a parent holding the display modes, however many modes there
// are. One given row therefore becomes three.
std::vector<ui::ContextMenuItem> App::withActiveDiffViewSubmenu(
    const std::vector<ui::ContextMenuItem>& rows) {
  std::vector<ui::ContextMenuItem> extra = BuildActiveDiffViewMenu();
  if (extra.empty()) return rows;
  std::vector<ui::ContextMenuItem> out = rows;
  out.push_back(menuSeparator());
  ui::ContextMenuItem sub;
  sub.Label = std::string(i18n::Text("menu.diffView"));
  sub.Submenu = std::move(extra);
  out.push_back(std::move(sub));
  return out;
}

}  // namespace zuv::app
