// The style slots of the list dialogs drawn over the workbench (the command palette, the
// keybindings editor).
#pragma once

#include "term/style.h"

namespace zuv::ui {

inline constexpr term::Style kDialogClear = 0;
inline constexpr term::Style kDialogItem = 6;
inline constexpr term::Style kDialogSelected = 7;
inline constexpr term::Style kDialogBorder = 11;
inline constexpr term::Style kDialogMuted = 58;

}  // namespace zuv::ui
