// Small builders for the rows of the application's popup menus.
#pragma once

#include <string>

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

inline ui::ContextMenuItem menuSeparator() {
  ui::ContextMenuItem r;
  r.IsSep = true;
  return r;
}

}  // namespace zuv::app
