// Short status badges and decoration styles of changed files, from the status letters
// git reports or from a change record.
#pragma once

#include <string>

#include "scm/scm.h"
#include "term/style.h"

namespace zuv::ui {

// "A", "C", "D", "R", "M", "U" (untracked), "T"; a conflicted change its code (or "U"),
// an unknown one its code.
std::string ChangeBadge(const scm::Change& c);
std::string StatusBadge(const std::string& status);
// Success for added, untracked, renamed and copied, danger for deleted, warning for
// modified, conflict for conflicted; the default style for anything else. The
// alternate variant gives the staged styles.
term::Style ChangeStyle(const scm::Change& c, bool alternate);
term::Style GitDecorationStyle(const std::string& status, bool alternate);

}  // namespace zuv::ui
