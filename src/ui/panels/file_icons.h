// File-type icons on tree rows, in the "nerd-font" mode whatever the interface's icon
// mode: callers decide whether rows get icons at all.
#pragma once

#include <string>

#include "widgets/tree.h"

namespace zuv::ui {

// setFileIcon fills Icon and IconStyle from the row's label, setLabelIcon LabelIcon and
// LabelIconStyle from path. A muted row's icon takes the muted style, not its colour.
void setFileIcon(widgets::TreeNode& row);
void setLabelIcon(widgets::TreeNode& row, const std::string& path);

}  // namespace zuv::ui
