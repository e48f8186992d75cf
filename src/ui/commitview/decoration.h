// How strong a change's decoration style is, so a folder can show the strongest change
// below it.
#pragma once

#include "term/style.h"

namespace zuv::ui {

// Added, deleted, modified, conflicted from weak to strong, each row's staged style
// (2 × row + 1) below its unstaged one (2 × row + 2); 0 for any other style.
int GitDecorationRank(term::Style style);

}  // namespace zuv::ui
