// Small builders for the rows of the application's popup menus.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "ui/workbench/contextmenu_widget.h"

namespace zuv::app {

// A row labelled by a message key, resolved now.
inline ui::ContextMenuItem menuRow(const char* key, std::string command, std::string shortcut = {}) {
  ui::ContextMenuItem r;
  r.Label = std::string(i18n::Text(key));
  r.Command = std::move(command);
  r.Shortcut = std::move(shortcut);
  return r;
}

// A row with a check column, on or off.
inline ui::ContextMenuItem menuCheckRow(const char* key, std::string command, bool on) {
  ui::ContextMenuItem r = menuRow(key, std::move(command));
  r.Checked = on ? 2 : 1;
  return r;
}

inline ui::ContextMenuItem menuSeparator() {
  ui::ContextMenuItem r;
  r.IsSep = true;
  return r;
}

// A row of a fixed table: a message key and its command; a null key is a separator.
struct MenuRowDef {
  const char* key;
  const char* command;
};
inline constexpr MenuRowDef kMenuSep{nullptr, nullptr};

inline std::vector<ui::ContextMenuItem> menuRows(std::initializer_list<MenuRowDef> defs) {
  std::vector<ui::ContextMenuItem> out;
  out.reserve(defs.size());
  for (const auto& d : defs) out.push_back(d.key ? menuRow(d.key, d.command) : menuSeparator());
  return out;
}

}  // namespace zuv::app
