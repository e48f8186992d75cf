// What the pop-up menus need of subsystems that join the window later (plugins,
// source control, settings options). An unset hook offers nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/workbench/contextmenu_widget.h"

namespace zuv::app {

// An entry a plugin adds to the editor's context menu; OnSelect runs on the UI loop.
struct PluginMenuEntry {
  std::string Label;
  bool Separator = false;
  std::function<void()> OnSelect;
};

struct MenuHooks {
  // Each enabled plugin's entries, in the plugin manager's order, for the 1-based line
  // and column under the pointer and the word there.
  std::function<std::vector<std::vector<PluginMenuEntry>>(int64_t line, int64_t col, const std::string& word)>
      editorContextMenuEntries;
  // The source-control panel's own context menu at column x, row y.
  std::function<void(int64_t x, int64_t y)> ShowChangesContextMenu;
  // The explorer menus' "Open with" row (the applications that open files); unset
  // leaves the row out.
  std::function<ui::ContextMenuItem()> appsOpenWithMenu;
  // The Options menu, rebuilt from the current settings each time it opens.
  std::function<std::vector<ui::ContextMenuItem>()> BuildOptionsMenu;
};

}  // namespace zuv::app
